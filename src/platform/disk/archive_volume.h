/*
** The volume an archive of the pieces themselves stands for (see
** archive_volume.cpp), made in three steps by the archive's reader: the
** archive's entries are added, placed, and the volume is written into the
** image buffer; then each file's data is put where ArchiveVolumeFile says.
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
/* Adds an entry of the archive (its path, and for a file its size and the
** archive's index of it); false for a file larger than the buffer. */
bool ArchiveVolumeAdd(const char *path, bool directory, uint64_t size, bool readOnly,
                      unsigned entry);
/* Places the files: the volume's length, or EMEDIUMTYPE when it would be
** larger than the buffer or the archive passed one of the limits above. */
int ArchiveVolumePlace(uint32_t *length);
/* After EMEDIUMTYPE from ArchiveVolumePlace: which limit, in words. */
const char *ArchiveVolumeFailure();
/* Writes the boot sector, the FAT and the directories (the rest zero). */
void ArchiveVolumeWrite(uint8_t *image, uint32_t length);
/* Where the data of entry `entry` goes, and its size; false for an entry
** that is not seen. */
bool ArchiveVolumeFile(unsigned entry, uint64_t *offset, uint32_t *size);

#endif
