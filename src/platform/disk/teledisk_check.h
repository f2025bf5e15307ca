/*
** The checks a TeleDisk image (.TD0) keeps, which libdsk reads past: a
** CRC-16 of the image's header and of its comment, and for each track and
** each sector the low byte of the CRC-16 of its header or of its data as
** decoded.  libdsk gives a sector whose data was changed as if it were
** sound, so every check is made here, over the whole file, before libdsk
** reads it.  Only 8 bits guard a sector's data: one change in 256 passes
** unseen, as it would have on the machine that read the TeleDisk image.
**
** The file is untrusted input, read through a bounded window: no length in
** it makes anything larger than a sector of 8 KB.
*/
#ifndef JOINPAK_TELEDISK_CHECK_H
#define JOINPAK_TELEDISK_CHECK_H

#include <cstddef>
#include <cstdint>

/* TeleDisk's CRC-16 (polynomial A097h, from 0), continued from `crc`. */
uint16_t TeleDiskCrc(const uint8_t *data, size_t length, uint16_t crc);

/* Checks the TeleDisk image of `length` bytes that `read` gives (it reads
** `count` bytes at `offset` into `buffer`, returning how many it gave, or
** -1).  0 when every check holds; EIO, with what failed in `failure`
** ("the CRC of sector 5 of cylinder 3, head 1 does not hold"), when one
** fails or the file ends early. */
typedef long (*TeleDiskReader)(void *context, uint64_t offset, void *buffer, size_t count);
int TeleDiskCheck(TeleDiskReader read, void *context, char *failure, size_t size);

#endif
