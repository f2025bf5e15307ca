/*
** Floppies kept in the archive formats of collectors: ImageDisk (.IMD),
** TeleDisk (.TD0) and CopyQM (.CQM), read by libdsk.
**
** An image is untrusted input, and libdsk's readers of these formats die
** on damaged files (fuzz/floppy_archive_fuzz.cpp finds crashes within
** seconds): so libdsk never runs in the program's own process.  A child,
** forked for each decode, opens the file that the parent holds open,
** sends its sectors back through a pipe, and ends; the parent takes them
** into the image buffer (image_buffer.h).  The child has bounds on its
** memory and processor time, and the parent a deadline, so a reader that
** crashes, loops or grows without end costs a "Device I/O error", never
** the run.  No file is written: libdsk keeps these formats in memory.
**
** Results are errno values:
**   0            the image is in the buffer (sectors the format has not or
**                could not give are marked bad)
**   EMEDIUMTYPE  the floppy is not a disk DOS knows (libdsk finds no
**                geometry in its boot sector), or larger than the buffer;
**                or libdsk is not built in; or the system cannot keep the
**                child from opening files for writing (no seccomp filter),
**                and FloppyArchiveFailure says so
**   EIO          the file is damaged: a check it keeps fails (TeleDisk's
**                CRCs), or libdsk will not open it, or crashed, hung or
**                ran out of bounds on it
*/
#ifndef JOINPAK_FLOPPY_ARCHIVE_H
#define JOINPAK_FLOPPY_ARCHIVE_H

#include <cstddef>
#include <cstdint>

/* The libdsk driver that reads a file beginning with `head`, or null. */
const char *FloppyArchiveDriver(const uint8_t *head, size_t length);
/* Whether this build reads them (it was built with libdsk). */
bool FloppyArchiveBuiltIn();
/* Whether this run can: built with libdsk, and the library installed.  It
** is loaded at the first call; without it every floppy archive is refused
** (EMEDIUMTYPE). */
bool FloppyArchiveInstalled();

/* Decodes the floppy archive open on `fd` into the image buffer, unless it
** holds it already.  A TeleDisk image is checked first (teledisk_check.h). */
int FloppyArchiveLoad(int fd);
/* After the last load failed: which check failed, in words ("the CRC of
** sector 5 of cylinder 3, head 1 does not hold"), or why the file is not
** read at all; "" when libdsk could not read it. */
const char *FloppyArchiveFailure();

/* The decode itself, in the process that calls it (the child, and the fuzz
** target): the file at `path` read with libdsk's `driver`, each logical
** sector handed to `sector` in order (null data for one that could not be
** read).  Returns 0, EIO for a file libdsk will not open, or EMEDIUMTYPE
** for a geometry it refuses. */
typedef bool (*FloppySector)(uint32_t index, uint32_t bytes, const uint8_t *data, void *context);
int FloppyArchiveDecode(const char *path, const char *driver, FloppySector sector, void *context);

#endif
