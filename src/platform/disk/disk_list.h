/*
** A list of disks: a text file of paths, one a line, as emulator front-ends
** keep a multi-disk game's disks in an .m3u playlist.  Named as a drive's
** whole value, it is that drive's disk set.  Paths are taken relative to
** the list's own folder; blank lines and lines that begin with '#' (the
** playlist's own notes, #EXTM3U and #EXTINF) name no disk.  A list is told
** by its content (disk_kind.h), never by its name, and read afresh at every
** access, like a disk.
*/
#ifndef JOINPAK_DISK_LIST_H
#define JOINPAK_DISK_LIST_H

#include <cstddef>

/* Lists larger than this are no lists (what the program reads of one):
** such a file is refused, and the line that says so names the limit. */
enum { DISK_LIST_MOST_BYTES = 65536 };

/* The number of disks in the list `text` (`length` bytes, or up to a NUL),
** and the path of
** the `index`th (from 0) into `path`, the list's folder `folder` (may be
** empty) put before a relative one.  A path that does not fit in `size`
** comes back cut at `size` - 1 bytes, as long as the host refuses to open. */
unsigned ParseDiskList(const char *text, size_t length, const char *folder, unsigned index,
                       char *path, size_t size);

/* Whether the file `value` names is a list of disks; then the number of its
** disks and the `index`th of them, as ParseDiskList gives it.  0 for any
** other file, and for a list that names no disk. */
unsigned ListedDisks(const char *value, unsigned index, char *path, size_t size);

/* The disks of the list `text` (as ParseDiskList reads it) in their order:
** each one's path is written into `path` (when `size` is not 0) and handed
** to `visit` (may be null), until it returns false.  Returns how many were
** visited: all of them, or up to the one that stopped the visits. */
typedef bool (*ListedDiskVisit)(const char *path, void *context);
unsigned VisitDiskList(const char *text, size_t length, const char *folder, char *path, size_t size,
                       ListedDiskVisit visit, void *context);
/* The same for the list the file `value` names; 0 for a file that is no
** list, as ListedDisks. */
unsigned VisitListedDisks(const char *value, char *path, size_t size, ListedDiskVisit visit,
                          void *context);

#endif
