// The host's kinds of drive through their table of methods, as DOS's entry
// points call them: the same files as a host directory and as a FAT image
// that mtools made, each read through its kind's row, and what each kind
// refuses.  The handles and the errors are the ones every kind shares.
#include "platform/host/host_drive.h"

#include "host/host_fixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

const Bytes First = Pattern(5000, 1), Second = Pattern(3 * 4096 + 7, 2), Hidden = Pattern(10, 3);

/* One disk of a kind and what a DOS call on it comes to. */
class DriveKinds : public TemporaryDirectory {
protected:
  void SetUp() override {
    if (!Have("mformat") || !Have("mcopy") || !Have("mmd") || !Have("mattrib"))
      GTEST_SKIP() << "mtools is not installed";
    TemporaryDirectory::SetUp();
    ResetHandles();
    SetTransferArea(transfer);
    /* The same files as a directory and on a FAT12 floppy. */
    Run("mkdir -p tree/SUB");
    ASSERT_TRUE(WriteFile(directory + "/tree/FIRST.QD", First));
    ASSERT_TRUE(WriteFile(directory + "/tree/SUB/SECOND.QD", Second));
    Run("mformat -C -f 1440 -i disk.img :: && mcopy -i disk.img tree/FIRST.QD ::FIRST.QD && "
        "mmd -i disk.img ::SUB && mcopy -i disk.img tree/SUB/SECOND.QD ::SUB/SECOND.QD");
    ASSERT_TRUE(WriteFile(directory + "/hidden", Hidden));
    Run("mcopy -i disk.img hidden ::HIDDEN.QD && mattrib -i disk.img +h ::HIDDEN.QD");
  }

  /* The disk a kind stands for: the directory or the image. */
  std::string DiskOf(const DriveMethods &kind) {
    return directory + (&kind == &DirectoryDrive ? "/tree" : "/disk.img");
  }

  /* Mounts `path` with `kind` and walks a DOS path to its last component,
  ** as the entry points do. */
  DosResult Locate(const DriveMethods &kind, const std::string &path, const char *dos, bool write,
                   Place *place) {
    struct stat status;
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    DiskName name = {path.c_str(), {}, path.c_str(), nullptr};
    *place = Place{};
    place->drive = 0;
    DosResult mounted = kind.mount(name, status, write, 0, &place->disk);
    if (mounted != 0) return mounted;
    EXPECT_EQ(place->disk.methods, &kind);
    char upper[160];
    DosPathParts parts;
    EXPECT_TRUE(UpperCasePath(dos, upper, sizeof upper) && ParseDosPath(upper, &parts));
    DosResult walked = kind.walk(parts, parts.count, write, place);
    if (walked < 0) return walked;
    place->hasName = parts.count > 0;
    EXPECT_TRUE(ToDirectoryForm(parts.component[parts.count - 1], parts.length[parts.count - 1],
                                place->form));
    return 0;
  }

  DosResult Open(const DriveMethods &kind, const char *dos, uint8_t access = OPEN_READ) {
    Place place;
    DosResult located = Locate(kind, DiskOf(kind), dos, access != OPEN_READ, &place);
    return located < 0 ? located : kind.open(&place, access);
  }

  DosResult FindFirst(const DriveMethods &kind, const char *dos, uint16_t attributes) {
    Place place;
    DosResult located = Locate(kind, DiskOf(kind), dos, false, &place);
    return located < 0 ? located : kind.findFirst(&place, attributes);
  }

  /* A file read whole through its handle, in DOS's 4096-byte reads. */
  Bytes ReadAll(DosResult number) {
    HostHandle *handle = HandleOf((uint16_t)number);
    Bytes data;
    uint8_t block[4096];
    for (;;) {
      DosResult got = handle->methods->read(handle, block, sizeof block);
      EXPECT_GE(got, 0);
      if (got <= 0) return data;
      data.insert(data.end(), block, block + got);
    }
  }

  void Close(DosResult number) {
    HostHandle *handle = HandleOf((uint16_t)number);
    ASSERT_NE(handle, nullptr);
    handle->inUse = false;
    EXPECT_EQ(handle->methods->close(handle), 0);
  }

  std::string Found() { return reinterpret_cast<const char *>(transfer + DTA_NAME); }

  uint8_t transfer[DTA_SIZE] = {};
};

const DriveMethods *const Kinds[] = {&DirectoryDrive, &FatVolumeDrive};

TEST_F(DriveKinds, EachKindTakesItsOwnDiskAndNoOther) {
  for (const DriveMethods *kind : Kinds) {
    const DriveMethods &other = kind == &DirectoryDrive ? FatVolumeDrive : DirectoryDrive;
    SCOPED_TRACE(kind->kind);
    Place place;
    EXPECT_EQ(Locate(*kind, DiskOf(other), "A:\\FIRST.QD", false, &place), DRIVE_OTHER_KIND);
    EXPECT_EQ(Locate(*kind, DiskOf(*kind), "A:\\FIRST.QD", false, &place), 0);
    kind->release(&place.disk);
  }
}

TEST_F(DriveKinds, FilesAreReadWholeFromTheRootAndASubdirectory) {
  for (const DriveMethods *kind : Kinds) {
    SCOPED_TRACE(kind->kind);
    DosResult first = Open(*kind, "A:\\FIRST.QD"), second = Open(*kind, "a:\\sub\\second.qd");
    ASSERT_GE(first, 5);
    ASSERT_GE(second, 5);
    EXPECT_NE(first, second);
    EXPECT_EQ(ReadAll(second), Second);
    EXPECT_EQ(ReadAll(first), First);
    /* From a place the seek gave, to the end. */
    HostHandle *handle = HandleOf((uint16_t)second);
    EXPECT_EQ(handle->methods->seek(handle, 4096), 0);
    EXPECT_EQ(ReadAll(second), Bytes(Second.begin() + 4096, Second.end()));
    EXPECT_EQ(handle->methods->descriptor(handle) >= 0, kind == &DirectoryDrive);
    Close(first);
    Close(second);
  }
}

TEST_F(DriveKinds, WhatIsNotThereIsAFileOrAPathNotFound) {
  struct Case {
    const char *dos;
    DosResult open;
  };
  static const Case Cases[] = {
      {"A:\\MISSING.QD", -DE_FILE_NOT_FOUND},
      {"A:\\NOSUCH\\FIRST.QD", -DE_PATH_NOT_FOUND},
      {"A:\\FIRST.QD\\SECOND.QD", -DE_PATH_NOT_FOUND}, /* a file is no directory */
      {"A:\\SUB", -DE_ACCESS_DENIED},                  /* a directory is no file */
  };
  for (const DriveMethods *kind : Kinds)
    for (const Case &c : Cases) {
      SCOPED_TRACE(std::string(kind->kind) + " " + c.dos);
      EXPECT_EQ(Open(*kind, c.dos), c.open);
    }
}

TEST_F(DriveKinds, FindFirstTellsTheNameAndSizeAndHidesWhatTheMaskLeavesOut) {
  for (const DriveMethods *kind : Kinds) {
    SCOPED_TRACE(kind->kind);
    ASSERT_EQ(FindFirst(*kind, "A:\\SUB\\*.QD", 0), 0);
    EXPECT_EQ(Found(), "SECOND.QD");
    uint32_t size = 0;
    memcpy(&size, transfer + DTA_FILE_SIZE, 4);
    EXPECT_EQ(size, Second.size());
    EXPECT_EQ(FindFirst(*kind, "A:\\NONE*.*", 0), -DE_NO_MORE_FILES);
  }
  /* Only a FAT volume has hidden files: found when the mask asks for them. */
  EXPECT_EQ(FindFirst(FatVolumeDrive, "A:\\HIDDEN.QD", 0), -DE_NO_MORE_FILES);
  ASSERT_EQ(FindFirst(FatVolumeDrive, "A:\\HIDDEN.QD", FA_HIDDEN), 0);
  EXPECT_EQ(transfer[DTA_ATTRIBUTE] & FA_HIDDEN, FA_HIDDEN);
}

TEST_F(DriveKinds, ADirectoryTakesANewFileAndAFatVolumeIsWriteProtected) {
  Place place;
  ASSERT_EQ(Locate(DirectoryDrive, DiskOf(DirectoryDrive), "A:\\NEW.QD", true, &place), 0);
  DosResult made = DirectoryDrive.create(&place, 0);
  ASSERT_GE(made, 5);
  HostHandle *handle = HandleOf((uint16_t)made);
  EXPECT_EQ(handle->methods->write(handle, First.data(), 100), 100);
  Close(made);
  EXPECT_EQ(ReadFile(directory + "/tree/NEW.QD"), Bytes(First.begin(), First.begin() + 100));

  /* With no handler of the program's, the critical error fails the call. */
  ASSERT_EQ(Locate(FatVolumeDrive, DiskOf(FatVolumeDrive), "A:\\NEW.QD", true, &place), 0);
  EXPECT_EQ(FatVolumeDrive.create(&place, 0), -DE_FAIL_ON_CRITICAL);
  EXPECT_EQ(LastDosError(), DE_FAIL_ON_CRITICAL);
  /* Opened for writing, as DOS opens it; only a write meets the protection. */
  DosResult opened = Open(FatVolumeDrive, "A:\\FIRST.QD", OPEN_READ_WRITE);
  ASSERT_GE(opened, 5);
  EXPECT_TRUE(HandleOf((uint16_t)opened)->writeProtected);
  Close(opened);
}

TEST_F(DriveKinds, EveryKindTakesItsHandlesFromTheOneTable) {
  std::vector<DosResult> open;
  for (int i = 0;; ++i) {
    const DriveMethods &kind = i % 2 ? FatVolumeDrive : DirectoryDrive;
    DosResult number = Open(kind, "A:\\FIRST.QD");
    if (number < 0) {
      EXPECT_EQ(number, -DE_TOO_MANY_OPEN_FILES);
      break;
    }
    open.push_back(number);
    ASSERT_LT(open.size(), 100u);
  }
  EXPECT_EQ(open.size(), 15u); /* 20 handles, of which the first five are DOS's own */
  Close(open[3]);
  DosResult again = Open(FatVolumeDrive, "A:\\FIRST.QD");
  EXPECT_EQ(again, open[3]);
  EXPECT_EQ(ReadAll(again), First);
  open[3] = again;
  for (DosResult number : open)
    Close(number);
}

TEST_F(DriveKinds, AnImageReplacedIsAnotherDiskAndAnOpenFileKeepsReadingItsOwn) {
  const Bytes Other = Pattern(7000, 9);
  ASSERT_TRUE(WriteFile(directory + "/other", Other));
  Run("mformat -C -f 1440 -i other.img :: && mcopy -i other.img other ::FIRST.QD");
  DosResult before = Open(FatVolumeDrive, "A:\\FIRST.QD");
  ASSERT_GE(before, 5);
  /* The image is replaced while a file of it is open: the drive reads the
  ** new one, the open file goes on reading its own. */
  Run("mv other.img disk.img");
  DosResult after = Open(FatVolumeDrive, "A:\\FIRST.QD");
  ASSERT_GE(after, 5);
  EXPECT_EQ(ReadAll(after), Other);
  EXPECT_EQ(ReadAll(before), First);
  Close(before);
  Close(after);
  /* Changed where it is, the same file is another disk too. */
  ASSERT_TRUE(WriteFile(directory + "/first", First));
  Run("mcopy -o -i disk.img first ::FIRST.QD");
  DosResult again = Open(FatVolumeDrive, "A:\\FIRST.QD");
  ASSERT_GE(again, 5);
  EXPECT_EQ(ReadAll(again), First);
  Close(again);
}

} // namespace
