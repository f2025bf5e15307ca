// FAT volumes written by hand, for the tests and the fuzz targets that
// build or damage images byte by byte.
#ifndef JOINPAK_TESTS_DISK_FAT_BYTES_H
#define JOINPAK_TESTS_DISK_FAT_BYTES_H

#include <cstdint>

/* A 16-bit value, low byte first. */
inline void PutWord(uint8_t *p, unsigned value) {
  p[0] = (uint8_t)value;
  p[1] = (uint8_t)(value >> 8);
}

/* Sets `cluster`'s entry in the FAT12 table that starts at `fat`: two
** entries share three bytes, the odd one in the high twelve bits. */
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

/* The boot sector of the smallest FAT12 volume: sectors of 512 bytes, one
** reserved, one FAT of one sector, a root of 16 entries (one sector), and
** clusters of one sector after them; `sectors` in all. */
inline void PutSmallBootSector(uint8_t *boot, unsigned sectors, uint8_t media) {
  boot[0] = 0xEB;
  boot[1] = 0x3C;
  boot[2] = 0x90;
  PutWord(boot + 11, 512);
  boot[13] = 1;
  PutWord(boot + 14, 1);
  boot[16] = 1;
  PutWord(boot + 17, 16);
  PutWord(boot + 19, sectors);
  boot[21] = media;
  PutWord(boot + 22, 1);
  boot[510] = 0x55;
  boot[511] = 0xAA;
}

#endif
