// The decoders under a FAT volume, against files that other programs made:
// the natural order of an archive's images, archives that zip, 7z and tar
// wrote with images and other files mixed, and floppies converted by
// dsktrans, which the child must give back sector for sector as the raw
// image mtools made.  The image buffer's bounds and bad sectors, and a
// child that crashes or is cut off, are seen from the reads.
#include "platform/disk/archive_image.h"
#include "platform/disk/fat_image.h"
#include "platform/disk/floppy_archive.h"
#include "platform/disk/image_buffer.h"
#include "platform/disk/sector_source.h"

#include "host/host_fixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

TEST(NaturalOrder, DigitsByValueTheRestByFoldedByte) {
  struct Case {
    const char *before, *after;
  };
  // In "disk2.img" and "disk10.img" the bytes '2' and '1' would put disk 10 first; read as
  // numbers, 2 comes before 10. The last row has equal numbers, so the comparison must go on past
  // them to the final letter.
  static const Case Cases[] = {
      {"disk2.img", "disk10.img"},
      {"disk9", "disk10"},
      {"Disk1", "disk2"},
      {"disk02", "disk3"},
      {"a", "b"},
      {"disk", "disk1"},
      {"d1/x", "d2/a"},
      {"vol 1 of 2", "vol 2 of 2"},
      {"disk1.img", "disk1.imh"},
  };
  for (const Case &c : Cases) {
    // Both directions are asked, so a comparison that answers the same whatever it is given cannot
    // pass.
    EXPECT_TRUE(NaturalBefore(c.before, c.after)) << c.before << " < " << c.after;
    EXPECT_FALSE(NaturalBefore(c.after, c.before)) << c.after << " > " << c.before;
  }
  // A name does not come before itself: the order is strict, as a sort needs.
  EXPECT_FALSE(NaturalBefore("disk1", "disk1"));
  EXPECT_FALSE(NaturalBefore("disk01", "disk1")); /* equal values: neither first */
  EXPECT_FALSE(NaturalBefore("disk1", "disk01"));
}

TEST(ImageBuffer, ReadsInBoundsAndFailsOnBadSectors) {
  uint8_t *image = ImageBufferBegin();
  ASSERT_NE(image, nullptr);
  // Byte i holds i modulo 256, so a read from offset 100 must begin with the value 100.
  for (uint32_t i = 0; i < 4096; ++i)
    image[i] = (uint8_t)i;
  // The bad range covers offsets 2048 to 2559. The reads below probe both its edges: 2047 is the
  // last good byte before it and 2560 the first after it.
  ImageBufferMarkBad(2048, 512);
  ImageKey key = {1, 2, 3, 4, 5};
  ImageBufferEnd(key, 4096);
  EXPECT_TRUE(ImageBufferHolds(key));
  uint8_t got[600];
  EXPECT_EQ(ImageBufferRead(100, got, 600), 0);
  EXPECT_EQ(got[0], 100);
  EXPECT_EQ(ImageBufferRead(2047, got, 1), 0);
  // This read covers 2000 to 2099 and so overlaps the bad range from 2048 on; one bad byte in the
  // range asked for fails the whole read.
  EXPECT_EQ(ImageBufferRead(2000, got, 100), EIO); /* touches the bad sector */
  EXPECT_EQ(ImageBufferRead(2560, got, 512), 0);
  // 4000 + 97 is 4097, one byte more than the 4096 the image was ended with. The empty read at
  // 4096 itself is still in bounds.
  EXPECT_EQ(ImageBufferRead(4000, got, 97), EIO); /* past the end */
  EXPECT_EQ(ImageBufferRead(4096, got, 0), 0);
  // The keys differ in the member alone, which is enough to make them different images.
  ImageKey other = key;
  other.member = 6;
  EXPECT_FALSE(ImageBufferHolds(other));
  ImageBufferForget();
  EXPECT_EQ(ImageBufferRead(0, got, 1), EIO);
}

TEST(ImageBuffer, HoldsSeveralImagesAndReadsTheOneChosen) {
  uint8_t *image = ImageBufferBegin();
  ASSERT_NE(image, nullptr);
  memset(image, 'a', 1024);
  memset(image + 1024, 'b', 1536);
  ImageKey one = {1, 2, 3, 4, 1}, two = one;
  two.member = 2;
  // The parts are listed in another order than they lie in the buffer: `two` fills 1024 to 2559
  // and `one` 0 to 1023, so an image must be found by its key and offset, not by its place in the
  // list.
  const ImagePart parts[] = {{two, 1024, 1536}, {one, 0, 1024}};
  ImageBufferEndParts(parts, 2, 2560);
  // ImageBufferHolds does more than answer: when it finds the key, the length and the reads that
  // follow are those of that image, with offsets counted from its own start. It must therefore
  // come before them.
  ASSERT_TRUE(ImageBufferHolds(one));
  EXPECT_EQ(ImageBufferLength(), 1024u);
  uint8_t got[2];
  EXPECT_EQ(ImageBufferRead(1022, got, 2), 0);
  EXPECT_EQ(got[1], 'a');
  // 1023 + 2 is 1025, past this image's 1024 bytes. The byte there belongs to `two` and lies in
  // the buffer, yet it must not be given out.
  EXPECT_EQ(ImageBufferRead(1023, got, 2), EIO); /* past this image, into the next */
  ASSERT_TRUE(ImageBufferHolds(two));
  EXPECT_EQ(ImageBufferLength(), 1536u);
  EXPECT_EQ(ImageBufferRead(0, got, 2), 0);
  EXPECT_EQ(got[0], 'b');
  ImageKey changed = one; /* the same file, changed since */
  changed.changed = 5;
  EXPECT_FALSE(ImageBufferHolds(changed));
  /* another file's image after them, which keeps them */
  uint32_t from = 0;
  // The new image starts where the last parts ended, at 2560. The pointer returned is still the
  // buffer's start, so the caller adds `from` itself, and the total given at the end counts from
  // that start too: 2560 + 512.
  image = ImageBufferBeginAfter(&from);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(from, 2560u);
  memset(image + from, 'c', 512);
  ImageKey other = {9, 9, 9, 9, 1};
  const ImagePart more = {other, from, 512};
  ImageBufferEndParts(&more, 1, from + 512);
  ASSERT_TRUE(ImageBufferHolds(other));
  EXPECT_EQ(ImageBufferRead(511, got, 1), 0);
  EXPECT_EQ(got[0], 'c');
  ASSERT_TRUE(ImageBufferHolds(one));
  EXPECT_EQ(ImageBufferRead(0, got, 1), 0);
  EXPECT_EQ(got[0], 'a');
  ImageBufferForget();
  EXPECT_FALSE(ImageBufferHolds(one));
}

// Fixture for tests that make their disks and archives with outside tools in a temporary
// directory, load them into the shared image buffer and compare the result with the file on disk.
// Without mtools SetUp returns before the directory is made, and the test body does not run.
class Made : public TemporaryDirectory {
protected:
  void SetUp() override {
    if (!Have("mformat") || !Have("mcopy")) GTEST_SKIP() << "mtools is not installed";
    TemporaryDirectory::SetUp();
  }
  /* A floppy image of `kilobytes` with one file of `name` on it. */
  void Image(const std::string &image, int kilobytes, const std::string &name) {
    // The file's content is its own name, so images made with different names differ in their data
    // as well. The work file is overwritten on each call, and the && chain stops at the first step
    // that fails.
    Run("mformat -C -f " + std::to_string(kilobytes) + " -i " + image + " :: && echo " + name +
        " > file && mcopy -i " + image + " file ::" + name);
  }
  // The caller closes the descriptor. O_CLOEXEC keeps it out of programs the process starts later.
  // EXPECT is used because an ASSERT cannot return from a function that has a value to give.
  int Open(const std::string &name) {
    int fd = open((directory + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << name;
    return fd;
  }
  /* The image in the buffer, whole. */
  Bytes Held() {
    // The length is that of the image last chosen or loaded. One read takes it whole, so a single
    // bad sector anywhere in it makes the check fail.
    Bytes data(ImageBufferLength());
    EXPECT_EQ(ImageBufferRead(0, data.data(), (uint32_t)data.size()), 0);
    return data;
  }
};

TEST_F(Made, ArchivesOfImagesAreSetsInNaturalOrder) {
  // The three sizes differ, so an image given in place of another is already told apart by its
  // length.
  Image("disk10.img", 360, "TEN");
  Image("disk2.img", 720, "TWO");
  Image("Disk1.img", 160, "ONE");
  Run("echo a text file > notes.txt");
  struct Form {
    const char *tool, *command, *archive;
  };
  static const Form Forms[] = {
      {"zip", "zip -q set.zip disk10.img notes.txt disk2.img Disk1.img", "set.zip"},
      {"7z", "7z a -bd set.7z disk10.img notes.txt disk2.img Disk1.img", "set.7z"},
      {"tar", "tar -cf set.tar disk10.img notes.txt disk2.img Disk1.img", "set.tar"},
      {"tar", "tar -czf set.tgz disk10.img notes.txt disk2.img Disk1.img", "set.tgz"},
  };
  for (const Form &form : Forms) {
    SCOPED_TRACE(form.archive);
    // A missing tool passes over its form without failing the test, so a pass does not prove that
    // all four forms were tried.
    if (!Have(form.tool)) continue;
    Run(form.command);
    int fd = Open(form.archive);
    unsigned count = 0;
    ASSERT_EQ(ArchiveDiskCount(fd, &count), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(ArchiveDisksAt((directory + "/" + form.archive).c_str()), 3u);
    const char *names[] = {"Disk1.img", "disk2.img", "disk10.img"};
    for (unsigned disk = 0; disk < 3; ++disk) {
      char name[64];
      ASSERT_EQ(ArchiveDiskName(fd, disk, name, sizeof name), 0);
      EXPECT_STREQ(name, names[disk]);
      ASSERT_EQ(ArchiveLoadDisk(fd, disk), 0);
      EXPECT_EQ(Held(), ReadFile(directory + "/" + names[disk]));
    }
    // The disks are numbered from 0, so with three images 3 is the first number past the end.
    EXPECT_EQ(ArchiveLoadDisk(fd, 3), EMEDIUMTYPE);
    close(fd);
  }
}

TEST_F(Made, ACompressedImageIsThatImageAndAPlainFileIsNoSet) {
  Image("one.img", 1440, "ONE");
  Bytes raw = ReadFile(directory + "/one.img");
  for (const char *tool : {"gzip", "xz", "bzip2"}) {
    SCOPED_TRACE(tool);
    if (!Have(tool)) continue;
    // The suffix is the tool's name, but the calls below get a descriptor and no name: the
    // compression has to be recognised from the content.
    std::string out = std::string("one.") + tool;
    Run(std::string(tool) + " -c one.img > " + out);
    int fd = Open(out);
    unsigned count = 0;
    ASSERT_EQ(ArchiveDiskCount(fd, &count), 0);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(ArchiveLoadDisk(fd, 0), 0);
    EXPECT_EQ(Held(), raw);
    close(fd);
  }
  EXPECT_EQ(ArchiveDisksAt((directory + "/one.img").c_str()), 1u);
  EXPECT_EQ(ArchiveDisksAt((directory + "/none").c_str()), 1u);
}

TEST_F(Made, AnArchiveOfFilesIsAVolumeOfThemAsADirectoryIsSeen) {
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  Bytes piece(70000);
  // i * 7 alone repeats every 256 bytes, which would hide clusters put in the wrong order; the i /
  // 300 term shifts the pattern as the file goes on.
  for (size_t i = 0; i < piece.size(); ++i)
    piece[i] = (uint8_t)(i * 7 + i / 300);
  Run("mkdir -p files/Sub/deeper && echo top > files/top.txt && chmod 444 files/top.txt && "
      "echo long > 'files/A long name.txt' && echo x > files/Sub/deeper/x.y");
  FILE *f = fopen((directory + "/files/Sub/piece.qd").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(piece.data(), 1, piece.size(), f);
  fclose(f);
  Run("cd files && zip -q -r ../files.zip top.txt 'A long name.txt' Sub");
  int fd = Open("files.zip");
  SectorStack stack;
  // The decoded volume is built in layers: the file source first, the zip decoder on top, then the
  // FAT mount. They are undone from the top, the stack released before the test closes the
  // descriptor.
  ASSERT_EQ(BorrowFileSource(fd, &stack), 0);
  ASSERT_EQ(PushDecodedSource(&stack, DISK_ZIP, 0), 0);
  FatVolume volume;
  ASSERT_EQ(FatMount(stack, &volume), 0);
  std::vector<std::string> root;
  FatEachEntry(volume, FAT_ROOT, [&](const FatEntry &entry) {
    // The name is 11 bytes, padded with spaces and without a dot, hence the explicit count.
    // Attribute 33 is 32 (archive) plus 1 (read-only), and 16 marks a directory. Returning false
    // goes on to the next entry.
    root.push_back(std::string(entry.form, 11) + "/" + std::to_string(entry.attribute));
    return false;
  });
  /* The long name has no 8.3 form: not seen.  The read-only file is marked. */
  EXPECT_EQ(root, (std::vector<std::string>{"TOP     TXT/33", "SUB        /16"}));
  FatEntry sub, found;
  ASSERT_EQ(FatFindEntry(volume, FAT_ROOT, "SUB        ", &sub), 0);
  ASSERT_EQ(FatFindEntry(volume, sub.cluster, "PIECE   QD ", &found), 0);
  EXPECT_EQ(found.size, piece.size());
  FatFile file;
  ASSERT_EQ(FatOpenFile(volume, found, &file), 0);
  // Ten bytes more than the file holds are asked for, so a read that runs past its end shows in
  // `got`, which must come out as 70000.
  Bytes read(piece.size() + 10);
  uint32_t got = 0;
  ASSERT_EQ(FatReadFile(volume, &file, read.data(), (uint32_t)read.size(), &got), 0);
  read.resize(got);
  EXPECT_EQ(read, piece);
  FatEntry deeper;
  EXPECT_EQ(FatFindEntry(volume, sub.cluster, "DEEPER     ", &deeper), 0);
  EXPECT_EQ(FatFindEntry(volume, deeper.cluster, "X       Y  ", &found), 0);
  ReleaseSectorStack(&stack);
  close(fd);
}

TEST_F(Made, FloppyArchivesComeBackAsTheRawImageThroughTheChild) {
  if (!Have("dsktrans")) GTEST_SKIP() << "dsktrans (libdsk-utils) is not installed";
  if (!FloppyArchiveInstalled()) GTEST_SKIP() << "built without libdsk, or it is not installed";
  for (int kilobytes : {360, 1440}) {
    std::string image = "f" + std::to_string(kilobytes) + ".img";
    Image(image, kilobytes, "PIECE");
    Bytes raw = ReadFile(directory + "/" + image);
    // The same word serves twice: as the output type dsktrans is told to write and as the driver
    // name that must be recognised from the first four bytes.
    for (const char *type : {"imd", "tele", "copyqm"}) {
      SCOPED_TRACE(std::string(type) + " " + image);
      std::string out = image + "." + type;
      Run(std::string("dsktrans -itype raw -otype ") + type + " " + image + " " + out);
      int fd = Open(out);
      uint8_t head[4] = {};
      // pread leaves the file position where it was, so looking at the head does not change what
      // the load starts from.
      ASSERT_EQ(pread(fd, head, 4, 0), 4);
      EXPECT_STREQ(FloppyArchiveDriver(head, 4), type);
      ASSERT_EQ(FloppyArchiveLoad(fd), 0);
      EXPECT_EQ(Held(), raw);
      close(fd);
    }
  }
}

TEST_F(Made, ImagesThatDoNotFitTogetherAreDecodedEachInTurn) {
  if (!Have("mkfs.fat") || !Have("zip")) GTEST_SKIP() << "mkfs.fat or zip is not installed";
  /* three disks of 12 MB: two fit beside each other in the buffer, the
  ** third is decoded by a pass of its own */
  Run("for n in 1 2 3; do mkfs.fat -C -i 1234567$n disk$n.img 12288; done && "
      "zip -q set.zip disk3.img disk1.img disk2.img");
  int fd = Open("set.zip");
  unsigned count = 0;
  ASSERT_EQ(ArchiveDiskCount(fd, &count), 0);
  ASSERT_EQ(count, 3u);
  // Disk 0 is asked for again after disk 2 has been loaded, so it must come back right even if its
  // place was taken meanwhile. The archive stores disk 3 first, yet number 0 is disk1.img by
  // natural order.
  for (unsigned disk : {0u, 1u, 2u, 0u}) {
    SCOPED_TRACE(disk);
    ASSERT_EQ(ArchiveLoadDisk(fd, disk), 0);
    EXPECT_EQ(Held(), ReadFile(directory + "/disk" + std::to_string(disk + 1) + ".img"));
  }
  close(fd);
}

TEST_F(Made, AnArchiveOfPiecesWithNoRoomBesideAnotherSetIsLaidOutAfresh) {
  if (!Have("mkfs.fat") || !Have("zip")) GTEST_SKIP() << "mkfs.fat or zip is not installed";
  /* two images of 16 MB fill the buffer: the pieces of the set's other
  ** archive cannot be staged beside them, and are laid out from its start */
  Run("for n in 1 2; do mkfs.fat -C -i 7654321$n disk$n.img 16380; done && "
      "zip -q images.zip disk1.img disk2.img && head -c 300000 /dev/urandom > VQUAD3.QD && "
      "zip -q pieces.zip VQUAD3.QD");
  int images = Open("images.zip"), pieces = Open("pieces.zip");
  unsigned count = 0;
  ASSERT_EQ(ArchiveDiskCount(images, &count), 0);
  ASSERT_EQ(count, 2u);
  ASSERT_EQ(ArchiveDiskCount(pieces, &count), 0);
  EXPECT_EQ(count, 0u); /* no image in it: one disk of its files */
  ASSERT_EQ(ArchiveLoadDisk(pieces, 0), 0);
  SectorStack stack;
  ASSERT_EQ(BorrowFileSource(pieces, &stack), 0);
  ASSERT_EQ(PushDecodedSource(&stack, DISK_ZIP, 0), 0);
  FatVolume volume;
  ASSERT_EQ(FatMount(stack, &volume), 0);
  FatEntry entry;
  ASSERT_EQ(FatFindEntry(volume, FAT_ROOT, "VQUAD3  QD ", &entry), 0);
  EXPECT_EQ(entry.size, 300000u);
  ReleaseSectorStack(&stack);
  // Going back to the first archive after the pieces were laid out must give its own second disk,
  // not what the pieces left in the buffer.
  ASSERT_EQ(ArchiveLoadDisk(images, 1), 0);
  EXPECT_EQ(Held(), ReadFile(directory + "/disk2.img"));
  close(images);
  close(pieces);
}

TEST_F(Made, ATarGzReadToItsEndWithErrnoAlreadyEintrEnds) {
  if (!Have("tar") || !Have("gzip")) GTEST_SKIP() << "tar or gzip is not installed";
  Image("one.img", 1440, "ONE");
  Run("tar -czf set.tgz one.img");
  int fd = Open("set.tgz");
  errno = EINTR; /* what a call before left: only a read that failed is tried again */
  // A read at the end of the file returns 0 and leaves errno alone. A loop that looked at errno
  // without first checking that the read failed would try again for ever here, so this test would
  // fail by hanging.
  ASSERT_EQ(ArchiveLoadDisk(fd, 0), 0);
  EXPECT_EQ(Held(), ReadFile(directory + "/one.img"));
  close(fd);
}

TEST_F(Made, AFloppyArchiveCutShortIsDamaged) {
  if (!Have("dsktrans")) GTEST_SKIP() << "dsktrans (libdsk-utils) is not installed";
  if (!FloppyArchiveInstalled()) GTEST_SKIP() << "built without libdsk, or it is not installed";
  Image("f.img", 720, "PIECE");
  // The cut keeps the start of the file, so it still looks like the beginning of a floppy archive;
  // the load must answer EIO rather than pass off a partly filled image as whole.
  Run("dsktrans -itype raw -otype imd f.img f.imd && head -c 4000 f.imd > cut.imd");
  int fd = Open("cut.imd");
  EXPECT_EQ(FloppyArchiveLoad(fd), EIO);
  close(fd);
}

} // namespace
