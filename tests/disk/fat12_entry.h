// A FAT12 entry written by hand, for the tests and the fuzz target that
// build or damage floppy images byte by byte: two entries share three
// bytes, the odd one in the high twelve bits.
#ifndef JOINPAK_TESTS_DISK_FAT12_ENTRY_H
#define JOINPAK_TESTS_DISK_FAT12_ENTRY_H

#include <cstdint>

/* Sets `cluster`'s entry in the FAT that starts at `fat`. */
inline void PutFat12(uint8_t *fat, unsigned cluster, unsigned value) {
  uint8_t *p = fat + cluster + cluster / 2;
  if (cluster & 1) {
    p[0] = (uint8_t)((p[0] & 0x0F) | (value << 4));
    p[1] = (uint8_t)(value >> 4);
  } else {
    p[0] = (uint8_t)value;
    p[1] = (uint8_t)((p[1] & 0xF0) | (value >> 8));
  }
}

#endif
