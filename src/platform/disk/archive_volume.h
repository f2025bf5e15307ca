/*
** The volume an archive of the pieces themselves stands for (see
** archive_volume.cpp), made in one pass over the archive by its reader:
** each entry is added as it comes, a file's data put in the image buffer
** after the data of the files seen before it (staged); then the files are
** placed, and the volume is written around their data, which is moved to
** its place in the volume.
*/
#ifndef JOINPAK_ARCHIVE_VOLUME_H
#define JOINPAK_ARCHIVE_VOLUME_H

#include <cstddef>
#include <cstdint>

/* The most files and folders a volume of an archive's files holds: each
** one's data takes a cluster of its own, and a 32 MB FAT16 volume has no
** more.  Its root holds as many as the rest (a FAT16 root directory of up
** to 65,520 entries); past either, the archive is refused, and
** ArchiveVolumeFailure names the limit. */
enum { ARCHIVE_VOLUME_MOST_FILES = 65535 };

void ArchiveVolumeBegin();
/* Adds an entry of the archive (its path, and for a file its size and where
** its data is staged in the buffer); false for a file larger than the
** buffer.  `seen` says whether the file is one of the volume's: one that
** is not (no 8.3 name, a second of the same name, one past a limit) needs
** no staging. */
bool ArchiveVolumeAdd(const char *path, bool directory, uint64_t size, bool readOnly,
                      uint32_t staged, bool *seen);
/* Places the files: the volume's length, or EMEDIUMTYPE when it would be
** larger than the buffer or the archive passed one of the limits above. */
int ArchiveVolumePlace(uint32_t *length);
/* After EMEDIUMTYPE from ArchiveVolumePlace: which limit, in words. */
const char *ArchiveVolumeFailure();
/* Moves each file's data from where it was staged to its place, and writes
** the boot sector, the FAT and the directories around them (the rest of
** their sectors zero). */
void ArchiveVolumeWrite(uint8_t *image);

#endif
