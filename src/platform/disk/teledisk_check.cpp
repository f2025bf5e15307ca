/*
 * Walks a TeleDisk image once from front to back: header, optional comment, then tracks and their
 * sectors up to the end marker, stopping at the first check that fails. TeleDiskCheck drives the
 * walk, Take feeds it bytes from the caller's read callback, and DecodeSector unpacks each block
 * so that its CRC can be taken. The reader and the larger buffers are static, so one check must
 * finish before another starts.
 */
#include "platform/disk/teledisk_check.h"

#include "platform/disk/disk_poll.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// Works from the high bit down with no final inversion, so a result passed back as `crc` carries
// on over split data. The single byte 01h from 0 becomes 0100h, reaches 8000h after seven shifts,
// and ends as A097h.
uint16_t TeleDiskCrc(const uint8_t *data, size_t length, uint16_t crc) {
  for (size_t i = 0; i < length; ++i) {
    crc ^= (uint16_t)(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = (uint16_t)(crc & 0x8000 ? (crc << 1) ^ 0xA097 : crc << 1);
  }
  return crc;
}

enum {
  HEADER_BYTES = 12,
  COMMENT_HEADER_BYTES = 10,
  TRACK_HEADER_BYTES = 4,
  SECTOR_HEADER_BYTES = 6,
  LARGEST_SECTOR = 8192, /* size code 6 */
  END_OF_TRACKS = 0xFF,
  NO_DATA = 0x30, /* flags: the sector was not allocated, or had no data */
  WITH_COMMENT = 0x80
};

/* The file, read forward a window at a time. */
struct Reader {
  TeleDiskReader read;
  void *context;
  uint64_t at;
  uint8_t window[64 * 1024];
  size_t start, end; /* what the window holds, from `at` - (end - start) */
};

/* The next `count` bytes (at most a window's), or false at the file's end. */
static bool Take(Reader *reader, void *out, size_t count) {
  uint8_t *bytes = static_cast<uint8_t *>(out);
  while (count > 0) {
    if (reader->start == reader->end) {
      DiskPoll();
      long got = reader->read(reader->context, reader->at, reader->window, sizeof reader->window);
      if (got <= 0) return false;
      reader->at += (uint64_t)got;
      reader->start = 0;
      reader->end = (size_t)got;
    }
    // A request may span windows: with 100 bytes left and 256 wanted, 100 are copied now and 156
    // after the refill.
    size_t piece = reader->end - reader->start < count ? reader->end - reader->start : count;
    memcpy(bytes, reader->window + reader->start, piece);
    reader->start += piece;
    bytes += piece;
    count -= piece;
  }
  return true;
}

static unsigned Word(const uint8_t *p) {
  return p[0] | p[1] << 8;
}

/* A sector's data block decoded: raw (0), a two-byte pattern repeated (1),
** or runs (2); false for one that does not make exactly `size` bytes. */
static bool DecodeSector(const uint8_t *block, size_t length, uint8_t *data, size_t size) {
  if (length < 1) return false;
  uint8_t encoding = block[0];
  const uint8_t *p = block + 1;
  size_t left = length - 1, made = 0;
  if (encoding == 0) {
    if (left != size) return false;
    memcpy(data, p, size);
    return true;
  }
  if (encoding == 1) {
    if (left != 4) return false;
    size_t count = Word(p);
    // For a 512-byte sector the count must be 256.
    if (count * 2 != size) return false;
    for (size_t i = 0; i < count; ++i) {
      data[2 * i] = p[2];
      data[2 * i + 1] = p[3];
    }
    return true;
  }
  if (encoding != 2) return false;
  while (left > 0) {
    if (left < 2) return false;
    uint8_t kind = p[0], count = p[1];
    p += 2;
    left -= 2;
    if (kind == 0) { /* `count` bytes as they are */
      // Checked before the copy, so neither the block nor `data` is overrun.
      if (count > left || made + count > size) return false;
      memcpy(data + made, p, count);
      made += count;
      p += count;
      left -= count;
    } else { /* a pattern of 2^kind bytes, `count` times */
      // Bounds the shift: the longest pattern taken is 4096 bytes.
      if (kind > 12) return false;
      size_t pattern = (size_t)1 << kind;
      if (pattern > left || made + pattern * count > size) return false;
      // `p` stays put while the pattern repeats: kind 1, count 3 and the bytes AA 55 make six
      // bytes from two. A count of 0 makes none, yet the pattern is still stepped over.
      for (unsigned i = 0; i < count; ++i) {
        memcpy(data + made, p, pattern);
        made += pattern;
      }
      p += pattern;
      left -= pattern;
    }
  }
  return made == size;
}

static int Failed(char *failure, size_t size, const char *what) {
  snprintf(failure, size, "%s", what);
  return EIO;
}

int TeleDiskCheck(TeleDiskReader read, void *context, char *failure, size_t size) {
  static Reader reader;
  reader.read = read;
  reader.context = context;
  reader.at = 0;
  // Equal ends mark the window as empty, so the first Take reads from offset 0.
  reader.start = reader.end = 0;
  uint8_t header[HEADER_BYTES];
  if (!Take(&reader, header, sizeof header)) return Failed(failure, size, "it ends early");
  if (TeleDiskCrc(header, 10, 0) != Word(header + 10))
    return Failed(failure, size, "the CRC of its header does not hold");
  if (header[7] & WITH_COMMENT) {
    uint8_t comment[COMMENT_HEADER_BYTES];
    if (!Take(&reader, comment, sizeof comment)) return Failed(failure, size, "it ends early");
    // The comment's CRC leaves out its own two bytes, covers the other eight of this header, and
    // continues through the text.
    uint16_t crc = TeleDiskCrc(comment + 2, sizeof comment - 2, 0);
    static uint8_t text[65535];
    unsigned length = Word(comment + 2);
    if (!Take(&reader, text, length)) return Failed(failure, size, "it ends early");
    if (TeleDiskCrc(text, length, crc) != Word(comment))
      return Failed(failure, size, "the CRC of its comment does not hold");
  }
  // A block's length is a 16-bit word, at most 65535, so it always fits.
  static uint8_t block[65536], data[LARGEST_SECTOR];
  for (;;) {
    uint8_t track[TRACK_HEADER_BYTES];
    // The end marker is a lone byte, so the other three are read only once this is known to be a
    // track.
    if (!Take(&reader, track, 1)) return Failed(failure, size, "it ends early");
    if (track[0] == END_OF_TRACKS) return 0;
    if (!Take(&reader, track + 1, sizeof track - 1)) return Failed(failure, size, "it ends early");
    char where[96];
    snprintf(where, sizeof where, "cylinder %u, head %u", track[1], track[2] & 1);
    if ((TeleDiskCrc(track, 3, 0) & 0xFF) != track[3]) {
      snprintf(failure, size, "the CRC of the header of %s does not hold", where);
      return EIO;
    }
    for (unsigned n = 0; n < track[0]; ++n) {
      uint8_t sector[SECTOR_HEADER_BYTES];
      if (!Take(&reader, sector, sizeof sector)) return Failed(failure, size, "it ends early");
      // No length or data block follows such a sector; the next header comes straight after.
      if (sector[4] & NO_DATA) continue;
      uint8_t length[2];
      if (!Take(&reader, length, 2)) return Failed(failure, size, "it ends early");
      size_t bytes = Word(length);
      // Code 2 gives 512 bytes; a code above 6 gives 0, which is refused below before anything is
      // decoded.
      size_t sectorSize = sector[3] <= 6 ? (size_t)128 << sector[3] : 0;
      if (!Take(&reader, block, bytes)) return Failed(failure, size, "it ends early");
      if (sectorSize == 0 || !DecodeSector(block, bytes, data, sectorSize)) {
        snprintf(failure, size, "the data of sector %u of %s cannot be decoded", sector[2], where);
        return EIO;
      }
      if ((TeleDiskCrc(data, sectorSize, 0) & 0xFF) != sector[5]) {
        snprintf(failure, size, "the CRC of sector %u of %s does not hold", sector[2], where);
        return EIO;
      }
    }
  }
}
