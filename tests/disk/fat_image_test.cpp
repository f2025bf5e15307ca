// The floppy image reader against images that another FAT implementation
// made: mtools builds each fixture (pieces in the root and in
// subdirectories, hidden and read-only files, a volume label, a deleted
// entry, long names beside their 8.3 names, a fragmented file, FAT12 and
// FAT16), fsck.fat confirms it is sound, and the reader must see exactly
// what mtools put there.  Then the same images damaged by hand, one fault
// each, must give their error and nothing else.
#include "platform/disk/fat_image.h"

#include "disk/fat_bytes.h"
#include "host/host_fixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

std::string FsckTool() {
  if (Have("fsck.fat")) return "fsck.fat";
  for (const char *path : {"/usr/sbin/fsck.fat", "/sbin/fsck.fat"})
    if (access(path, X_OK) == 0) return path;
  return "";
}

struct Piece {
  const char *name; /* the name given to mcopy, "::" path */
  size_t size;
  const char *attribute; /* for mattrib, or null */
};

/* A temporary directory with images made by mtools. */
class Fixtures : public TemporaryDirectory {
protected:
  void SetUp() override {
    if (!Have("mformat") || !Have("mcopy") || !Have("mmd") || !Have("mattrib") ||
        FsckTool().empty())
      GTEST_SKIP() << "mtools or fsck.fat (dosfstools) is not installed";
    TemporaryDirectory::SetUp();
  }

  /* Writes `data` to a host file and copies it into the image. */
  void Put(const std::string &image, const std::string &name, const Bytes &data) {
    std::string host = directory + "/piece";
    ASSERT_TRUE(WriteFile(host, data));
    Run("mcopy -i " + Quote(image) + " " + Quote(host) + " " + Quote("::" + name));
  }

  /* The FAT12 floppy most of the tests read: 1.44 MB, labelled DISK1. */
  std::string Floppy() {
    std::string image = directory + "/disk1.img";
    Run("mformat -C -f 1440 -v DISK1 -i " + Quote(image) + " ::");
    Put(image, "FIRST.QD", Pattern(5000, 1));
    Put(image, "VQUAD1.QD", Pattern(3000, 2));
    Run("mdel -i " + Quote(image) + " ::FIRST.QD");
    /* Takes FIRST.QD's entry and its clusters, then goes on after VQUAD1.QD's:
    ** a file in two runs of clusters. */
    Put(image, "FRAG.QD", Pattern(9000, 3));
    Put(image, "HIDDEN.QD", Pattern(100, 4));
    Run("mattrib -i " + Quote(image) + " +h ::HIDDEN.QD");
    Put(image, "READONLY.QD", Pattern(2048, 5));
    Run("mattrib -i " + Quote(image) + " +r ::READONLY.QD");
    Put(image, "Long piece name.qd", Pattern(700, 6));
    Put(image, "MixedCase.Qd", Pattern(10, 7));
    Put(image, "EMPTY.QD", Bytes());
    Run("mmd -i " + Quote(image) + " ::SUB");
    Run("mmd -i " + Quote(image) + " ::SUB/DEEP");
    Put(image, "SUB/VQUAD2.QD", Pattern(296 * 4096 / 4, 8));
    Put(image, "SUB/DEEP/VQUAD3.QD", Pattern(10 * 4096 + 100, 9));
    Put(image, "GONE.QD", Pattern(600, 10));
    Run("mdel -i " + Quote(image) + " ::GONE.QD");
    Check(image);
    return image;
  }

  /* A FAT16 volume of 8 MB with one-sector clusters. */
  std::string Fat16() {
    std::string image = directory + "/big.img";
    Run("mformat -C -T 16384 -h 2 -s 32 -c 1 -v BIG -i " + Quote(image) + " ::");
    Run("mmd -i " + Quote(image) + " ::DATA");
    Put(image, "DATA/VQUAD2.QD", Pattern(296 * 4096, 11));
    Check(image);
    return image;
  }

  /* Only a sound image is trusted as a fixture. */
  void Check(const std::string &image) { Run(FsckTool() + " -n " + Quote(image)); }
};

struct Mounted {
  int fd = -1;
  FatVolume volume = {};
  int error = 0;
  explicit Mounted(const std::string &path) {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    SectorStack disk;
    error = fd < 0 ? errno : BorrowFileSource(fd, &disk);
    if (error == 0) error = FatMount(disk, &volume);
  }
  ~Mounted() {
    if (fd >= 0) close(fd);
  }
};

std::string Form(const char *form) {
  return std::string(form, 11);
}

std::vector<FatEntry> Listing(const FatVolume &volume, uint16_t directory, int *error) {
  std::vector<FatEntry> entries;
  *error = FatEachEntry(volume, directory, [&](const FatEntry &entry) {
    entries.push_back(entry);
    return false;
  });
  return entries;
}

/* The entry at a path of 11-byte forms, from the root. */
int Find(const FatVolume &volume, const std::vector<const char *> &path, FatEntry *entry) {
  uint16_t directory = FAT_ROOT;
  for (size_t i = 0; i < path.size(); ++i) {
    int error = FatFindEntry(volume, directory, path[i], entry);
    if (error) return error;
    directory = entry->cluster;
  }
  return 0;
}

int ReadAll(const FatVolume &volume, const FatEntry &entry, Bytes *data, uint32_t chunk = 4096) {
  FatFile file;
  int error = FatOpenFile(volume, entry, &file);
  if (error) return error;
  data->clear();
  Bytes buffer(chunk);
  for (;;) {
    uint32_t got = 0;
    error = FatReadFile(volume, &file, buffer.data(), chunk, &got);
    if (error) return error;
    data->insert(data->end(), buffer.begin(), buffer.begin() + got);
    if (got < chunk) return 0;
  }
}

TEST_F(Fixtures, TheRootHoldsTheEntriesAsDosStoresThem) {
  Mounted disk(Floppy());
  ASSERT_EQ(disk.error, 0);
  EXPECT_FALSE(disk.volume.fat16);
  int error = 0;
  std::vector<FatEntry> root = Listing(disk.volume, FAT_ROOT, &error);
  ASSERT_EQ(error, 0);
  std::vector<std::string> names;
  for (const FatEntry &entry : root) {
    EXPECT_NE(entry.attribute, 0x0F) << "a long-name entry was visited";
    names.push_back(Form(entry.form));
  }
  /* Long and lower-case names are there under the 8.3 names mtools gave
  ** them, upper case; the deleted files are not there at all. */
  const std::vector<std::string> expected = {"DISK1      ", "FRAG    QD ", "VQUAD1  QD ",
                                             "HIDDEN  QD ", "READONLYQD ", "LONGPI~1QD ",
                                             "MIXEDC~1QD ", "EMPTY   QD ", "SUB        "};
  EXPECT_EQ(names, expected);
  ASSERT_EQ(root.size(), expected.size());
  EXPECT_EQ(root[0].attribute & 0x08, 0x08); /* the volume label */
  EXPECT_EQ(root[3].attribute & 0x02, 0x02); /* hidden */
  EXPECT_EQ(root[4].attribute & 0x01, 0x01); /* read-only */
  EXPECT_EQ(root[8].attribute & 0x10, 0x10); /* a directory */
  EXPECT_EQ(root[2].size, 3000u);
}

TEST_F(Fixtures, EveryFileReadsBackAsMtoolsWroteIt) {
  Mounted disk(Floppy());
  ASSERT_EQ(disk.error, 0);
  struct Case {
    std::vector<const char *> path;
    Bytes data;
  } cases[] = {
      {{"VQUAD1  QD "}, Pattern(3000, 2)},
      {{"FRAG    QD "}, Pattern(9000, 3)},
      {{"HIDDEN  QD "}, Pattern(100, 4)},
      {{"READONLYQD "}, Pattern(2048, 5)},
      {{"LONGPI~1QD "}, Pattern(700, 6)},
      {{"EMPTY   QD "}, Bytes()},
      {{"SUB        ", "VQUAD2  QD "}, Pattern(296 * 4096 / 4, 8)},
      {{"SUB        ", "DEEP       ", "VQUAD3  QD "}, Pattern(10 * 4096 + 100, 9)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path.back());
    FatEntry entry;
    ASSERT_EQ(Find(disk.volume, c.path, &entry), 0);
    Bytes data;
    ASSERT_EQ(ReadAll(disk.volume, entry, &data), 0);
    EXPECT_TRUE(data == c.data) << "read " << data.size() << " bytes";
    ASSERT_EQ(ReadAll(disk.volume, entry, &data, 777), 0); /* pieces across clusters */
    EXPECT_TRUE(data == c.data);
  }
}

TEST_F(Fixtures, AFat16VolumeReadsBackToo) {
  Mounted disk(Fat16());
  ASSERT_EQ(disk.error, 0);
  EXPECT_TRUE(disk.volume.fat16);
  FatEntry entry;
  ASSERT_EQ(Find(disk.volume, {"DATA       ", "VQUAD2  QD "}, &entry), 0);
  Bytes data;
  ASSERT_EQ(ReadAll(disk.volume, entry, &data), 0);
  EXPECT_TRUE(data == Pattern(296 * 4096, 11));
}

TEST_F(Fixtures, AFileReadsAgainFromAnyPlace) {
  Mounted disk(Floppy());
  FatEntry entry;
  ASSERT_EQ(Find(disk.volume, {"FRAG    QD "}, &entry), 0);
  Bytes expected = Pattern(9000, 3);
  FatFile file;
  ASSERT_EQ(FatOpenFile(disk.volume, entry, &file), 0);
  for (uint32_t place : {8000u, 100u, 5119u, 5120u, 9000u, 12000u}) {
    SCOPED_TRACE(place);
    file.position = place;
    uint8_t buffer[600];
    uint32_t got = 0;
    ASSERT_EQ(FatReadFile(disk.volume, &file, buffer, sizeof buffer, &got), 0);
    uint32_t left = place < 9000 ? 9000 - place : 0;
    ASSERT_EQ(got, left < sizeof buffer ? left : sizeof buffer);
    EXPECT_EQ(memcmp(buffer, expected.data() + (place < 9000 ? place : 0), got), 0);
  }
}

/* A file in more pieces than it keeps runs of: read past its runs by the
** chain, whole and from places before, within and after them. */
TEST_F(Fixtures, AFileInMorePiecesThanItKeepsRunsOfReadsBackFromAnyPlace) {
  std::string image = directory + "/pieces.img";
  Run("mformat -C -f 1440 -i " + Quote(image) + " ::");
  /* One-cluster files, every other one deleted: the holes the big file
  ** takes first, then the rest of the disk after the last small file. */
  const int Small = 2 * FAT_FILE_RUNS + 4;
  for (int i = 0; i < Small; ++i)
    Put(image, "S" + std::to_string(i) + ".QD", Pattern(512, 100 + i));
  for (int i = 0; i < Small; i += 2)
    Run("mdel -i " + Quote(image) + " ::S" + std::to_string(i) + ".QD");
  Bytes expected = Pattern(40000, 12);
  Put(image, "BIG.QD", expected);
  Check(image);
  Mounted disk(image);
  ASSERT_EQ(disk.error, 0);
  FatEntry entry;
  ASSERT_EQ(Find(disk.volume, {"BIG     QD "}, &entry), 0);
  Bytes data;
  ASSERT_EQ(ReadAll(disk.volume, entry, &data), 0);
  EXPECT_TRUE(data == expected);
  ASSERT_EQ(ReadAll(disk.volume, entry, &data, 4096), 0);
  EXPECT_TRUE(data == expected);
  FatFile file;
  ASSERT_EQ(FatOpenFile(disk.volume, entry, &file), 0);
  EXPECT_EQ(file.runCount, (uint32_t)FAT_FILE_RUNS); /* the runs are full */
  for (uint32_t place : {30000u, 700u, 20000u, 4000u, 39990u, 0u, 12345u}) {
    SCOPED_TRACE(place);
    file.position = place;
    uint8_t buffer[3000];
    uint32_t got = 0;
    ASSERT_EQ(FatReadFile(disk.volume, &file, buffer, sizeof buffer, &got), 0);
    uint32_t left = 40000 - place;
    ASSERT_EQ(got, left < sizeof buffer ? left : sizeof buffer);
    EXPECT_EQ(memcmp(buffer, expected.data() + place, got), 0);
  }
}

TEST_F(Fixtures, NamesAreMatchedAsStoredAndLabelsAreNoFiles) {
  Mounted disk(Floppy());
  FatEntry entry;
  EXPECT_EQ(FatFindEntry(disk.volume, FAT_ROOT, "HIDDEN  QD ", &entry), 0);
  EXPECT_EQ(FatFindEntry(disk.volume, FAT_ROOT, "READONLYQD ", &entry), 0);
  EXPECT_EQ(FatFindEntry(disk.volume, FAT_ROOT, "vquad1  qd ", &entry), ENOENT);
  EXPECT_EQ(FatFindEntry(disk.volume, FAT_ROOT, "DISK1      ", &entry), ENOENT);
  EXPECT_EQ(FatFindEntry(disk.volume, FAT_ROOT, "GONE    QD ", &entry), ENOENT);
  EXPECT_EQ(FatFindEntry(disk.volume, FAT_ROOT, "VQUAD2  QD ", &entry), ENOENT);
}

/* ------------------------------------------------------------ damage */

/* Writes a damaged image; the test cannot go on without it. */
void Save(const std::string &path, const Bytes &data) {
  ASSERT_TRUE(WriteFile(path, data));
}

void PutWord(Bytes &image, size_t at, unsigned value) {
  ::PutWord(&image[at], value);
}

unsigned GetFat12(const Bytes &image, const FatVolume &volume, unsigned cluster) {
  const uint8_t *p = &image[volume.fatOffset + cluster + cluster / 2];
  unsigned pair = p[0] | (p[1] << 8);
  return cluster & 1 ? pair >> 4 : pair & 0x0FFF;
}

/* Sets a FAT12 entry in every copy of the FAT. */
void PutFat12(Bytes &image, const FatVolume &volume, unsigned cluster, unsigned value) {
  for (uint64_t fat = volume.fatOffset; fat < volume.rootOffset; fat += volume.fatBytes)
    ::PutFat12(&image[fat], cluster, value);
}

TEST_F(Fixtures, ABootSectorDosWouldNotTakeIsAnUnknownMedium) {
  std::string sound = Floppy();
  Bytes original = ReadFile(sound);
  struct Case {
    const char *what;
    size_t at;
    int width; /* 1 or 2 bytes */
    unsigned value;
  } cases[] = {
      {"no jump at the start", 0, 1, 0x00},
      {"no bytes per sector", 11, 2, 0},
      {"300 bytes per sector", 11, 2, 300},
      {"8192 bytes per sector", 11, 2, 8192},
      {"no sectors per cluster", 13, 1, 0},
      {"3 sectors per cluster", 13, 1, 3},
      {"clusters of 64 KB", 13, 1, 128},
      {"no reserved sector", 14, 2, 0},
      {"no FAT", 16, 1, 0},
      {"no root directory", 17, 2, 0},
      {"no sectors (and none in the large count)", 19, 2, 0},
      {"fewer sectors than the system area", 19, 2, 30},
      {"media byte 00h", 21, 1, 0x00},
      {"media byte F7h", 21, 1, 0xF7},
      {"no sectors per FAT (FAT32)", 22, 2, 0},
      {"a FAT one sector too small for its clusters", 22, 2, 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = original;
    if (c.width == 1)
      image[c.at] = (uint8_t)c.value;
    else
      PutWord(image, c.at, c.value);
    std::string path = directory + "/damaged.img";
    Save(path, image);
    EXPECT_EQ(Mounted(path).error, EMEDIUMTYPE);
  }
  std::string path = directory + "/short.img";
  Save(path, Bytes(original.begin(), original.begin() + 500));
  EXPECT_EQ(Mounted(path).error, EMEDIUMTYPE) << "no whole boot sector";
  Bytes empty;
  Save(path, empty);
  EXPECT_EQ(Mounted(path).error, EMEDIUMTYPE) << "an empty file";
  Bytes big = original;
  PutWord(big, 19, 0);
  big[32] = 0x00; /* 16 M sectors: more clusters than FAT16 counts */
  big[33] = 0x00;
  big[34] = 0x00;
  big[35] = 0x01;
  Save(path, big);
  EXPECT_EQ(Mounted(path).error, EMEDIUMTYPE) << "a FAT32-sized volume";
}

TEST_F(Fixtures, AFirstByte05hStandsForE5h) {
  std::string sound = Floppy();
  Bytes image = ReadFile(sound);
  Mounted reference(sound);
  size_t at = 0;
  for (size_t entry = reference.volume.rootOffset; entry < reference.volume.dataOffset; entry += 32)
    if (memcmp(&image[entry], "VQUAD1  QD ", 11) == 0) at = entry;
  ASSERT_NE(at, 0u);
  std::string path = directory + "/e5.img";
  image[at] = 0x05; /* the name begins with the byte E5h, which would mark it deleted */
  Save(path, image);
  FatEntry entry;
  EXPECT_EQ(FatFindEntry(Mounted(path).volume, FAT_ROOT, "\xE5QUAD1  QD ", &entry), 0);
  EXPECT_EQ(entry.size, 3000u);
  image[at] = 0xE5; /* deleted */
  Save(path, image);
  EXPECT_EQ(FatFindEntry(Mounted(path).volume, FAT_ROOT, "\xE5QUAD1  QD ", &entry), ENOENT);
}

TEST_F(Fixtures, ADamagedChainOrDirectoryIsAReadError) {
  std::string sound = Floppy();
  Bytes original = ReadFile(sound);
  Mounted reference(sound);
  ASSERT_EQ(reference.error, 0);
  const FatVolume &v = reference.volume;
  FatEntry frag, sub, deep;
  ASSERT_EQ(Find(v, {"FRAG    QD "}, &frag), 0);
  ASSERT_EQ(Find(v, {"SUB        "}, &sub), 0);
  ASSERT_EQ(Find(v, {"SUB        ", "DEEP       "}, &deep), 0);
  ASSERT_EQ(frag.cluster, 2); /* FRAG.QD: clusters 2 to 11, then on after VQUAD1.QD's */
  /* The root directory's entries: FRAG.QD's is the first after the label. */
  const size_t fragEntry = v.rootOffset + 32;
  size_t subEntry = 0;
  for (size_t at = v.rootOffset; at < v.dataOffset; at += 32)
    if (memcmp(&original[at], "SUB        ", 11) == 0) subEntry = at;
  ASSERT_NE(subEntry, 0u);
  const uint64_t subData = v.dataOffset + (uint64_t)(sub.cluster - 2) * v.clusterBytes;

  enum Stage { AT_OPEN, AT_READ, AT_WALK };
  struct Case {
    const char *what;
    void (*damage)(Bytes &, const FatVolume &, size_t, size_t, uint64_t, unsigned);
    Stage stage;
  } cases[] = {
      {"a free cluster inside the chain",
       [](Bytes &i, const FatVolume &v, size_t, size_t, uint64_t, unsigned) {
         PutFat12(i, v, 5, 0x000);
       },
       AT_OPEN},
      {"a chain that ends before the file",
       [](Bytes &i, const FatVolume &v, size_t, size_t, uint64_t, unsigned) {
         PutFat12(i, v, 11, 0xFFF);
       },
       AT_OPEN},
      {"a chain that loops",
       [](Bytes &i, const FatVolume &v, size_t, size_t, uint64_t, unsigned) {
         PutFat12(i, v, 11, 3);
       },
       AT_OPEN},
      {"a chain that names a cluster beyond the volume",
       [](Bytes &i, const FatVolume &v, size_t, size_t, uint64_t, unsigned) {
         PutFat12(i, v, 4, 0xFF0);
       },
       AT_OPEN},
      {"a bad cluster in the chain",
       [](Bytes &i, const FatVolume &v, size_t, size_t, uint64_t, unsigned) {
         PutFat12(i, v, 4, 0xFF7);
       },
       AT_OPEN},
      {"a first cluster of 1",
       [](Bytes &i, const FatVolume &, size_t entry, size_t, uint64_t, unsigned) {
         PutWord(i, entry + 26, 1);
       },
       AT_OPEN},
      {"a first cluster beyond the volume",
       [](Bytes &i, const FatVolume &, size_t entry, size_t, uint64_t, unsigned) {
         PutWord(i, entry + 26, 4000);
       },
       AT_OPEN},
      {"a size larger than the disk",
       [](Bytes &i, const FatVolume &, size_t entry, size_t, uint64_t, unsigned) {
         PutWord(i, entry + 30, 0x7FFF);
       },
       AT_OPEN},
      {"the image cut off inside the file",
       [](Bytes &i, const FatVolume &v, size_t, size_t, uint64_t, unsigned) {
         i.resize(v.dataOffset + 5 * v.clusterBytes);
       },
       AT_READ},
      {"a subdirectory's chain that loops",
       [](Bytes &i, const FatVolume &v, size_t, size_t, uint64_t data, unsigned cluster) {
         /* Entries that are all in use (deleted), so only the chain ends the walk. */
         for (uint32_t at = 0; at < v.clusterBytes; at += 32)
           i[data + at] = 0xE5;
         PutFat12(i, v, cluster, cluster);
       },
       AT_WALK},
      {"a subdirectory beyond the volume",
       [](Bytes &i, const FatVolume &, size_t, size_t subEntry, uint64_t, unsigned) {
         PutWord(i, subEntry + 26, 0xFF0);
       },
       AT_WALK},
      {"the image cut off inside the root directory",
       [](Bytes &i, const FatVolume &v, size_t, size_t, uint64_t, unsigned) {
         i.resize(v.rootOffset + 64);
       },
       AT_WALK},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = original;
    c.damage(image, v, fragEntry, subEntry, subData, sub.cluster);
    std::string path = directory + "/damaged.img";
    Save(path, image);
    Mounted disk(path);
    ASSERT_EQ(disk.error, 0) << "the boot sector is still sound";
    FatEntry entry;
    if (c.stage == AT_WALK) {
      int error = Find(disk.volume, {"SUB        ", "DEEP       ", "VQUAD3  QD "}, &entry);
      if (error == 0) error = Find(disk.volume, {"SUB        ", "NOTHERE    "}, &entry);
      EXPECT_EQ(error, EIO);
      continue;
    }
    ASSERT_EQ(FatFindEntry(disk.volume, FAT_ROOT, "FRAG    QD ", &entry), 0);
    FatFile file;
    int opened = FatOpenFile(disk.volume, entry, &file);
    if (c.stage == AT_OPEN) {
      EXPECT_EQ(opened, EIO);
      continue;
    }
    ASSERT_EQ(opened, 0);
    Bytes data;
    EXPECT_EQ(ReadAll(disk.volume, entry, &data), EIO);
  }
  /* A bad-cluster mark where the chain should end is no end of it. */
  unsigned last = frag.cluster;
  while (GetFat12(original, v, last) < 0xFF8)
    last = GetFat12(original, v, last);
  Bytes image = original;
  PutFat12(image, v, last, 0xFF7);
  std::string path = directory + "/bad-end.img";
  Save(path, image);
  Mounted disk(path);
  FatFile file;
  EXPECT_EQ(FatOpenFile(disk.volume, frag, &file), EIO);
}

/* Boot sectors made by hand at the edges of the FAT types: the number of
** clusters decides, as DOS decides it. */
TEST(FatBootSector, TheNumberOfClustersDecidesTheFatType) {
  struct Case {
    uint32_t clusters;
    int error;
    bool fat16;
  } cases[] = {{1, 0, false},
               {4084, 0, false},
               {4085, 0, true},
               {65524, 0, true},
               {65525, EMEDIUMTYPE, true}};
  char name[] = "/tmp/joinpak-boot.XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.clusters);
    uint32_t fatBytes = c.fat16 ? (c.clusters + 2) * 2 : ((c.clusters + 2) * 3 + 1) / 2;
    uint32_t fatSectors = (fatBytes + 511) / 512;
    uint32_t total = 1 + fatSectors + 1 + c.clusters; /* boot, FAT, 16 root entries, data */
    uint8_t boot[512] = {0xEB, 0x3C, 0x90};
    boot[11] = 0x00, boot[12] = 0x02; /* 512 bytes a sector */
    boot[13] = 1, boot[14] = 1, boot[16] = 1, boot[17] = 16, boot[21] = 0xF8;
    boot[22] = (uint8_t)fatSectors, boot[23] = (uint8_t)(fatSectors >> 8);
    if (total < 65536) {
      boot[19] = (uint8_t)total, boot[20] = (uint8_t)(total >> 8);
    } else {
      for (int i = 0; i < 4; ++i)
        boot[32 + i] = (uint8_t)(total >> (8 * i));
    }
    ASSERT_EQ(pwrite(fd, boot, sizeof boot, 0), (ssize_t)sizeof boot);
    FatVolume volume;
    SectorStack disk;
    ASSERT_EQ(BorrowFileSource(fd, &disk), 0);
    ASSERT_EQ(FatMount(disk, &volume), c.error);
    if (c.error == 0) {
      EXPECT_EQ(volume.fat16, c.fat16);
      EXPECT_EQ(volume.clusterCount, c.clusters);
    }
  }
  close(fd);
  unlink(name);
}

TEST(FatBootSector, AFatTooShortForItsClustersByOneByteIsRefused) {
  // 340 FAT12 clusters and the two reserved entries take 513 bytes: one
  // 512-byte sector is one byte short, while 339 clusters fit it exactly.
  struct Case {
    uint32_t clusters, fatSectors;
    int error;
  } cases[] = {
      {339, 1, 0}, {340, 1, EMEDIUMTYPE}, {340, 2, 0}, {4085, 15, EMEDIUMTYPE}, {4085, 16, 0}};
  char name[] = "/tmp/joinpak-boot.XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.clusters);
    SCOPED_TRACE(c.fatSectors);
    uint32_t total = 1 + c.fatSectors + 1 + c.clusters; /* boot, FAT, 16 root entries, data */
    uint8_t boot[512] = {0xEB, 0x3C, 0x90};
    boot[11] = 0x00, boot[12] = 0x02;
    boot[13] = 1, boot[14] = 1, boot[16] = 1, boot[17] = 16, boot[21] = 0xF8;
    boot[19] = (uint8_t)total, boot[20] = (uint8_t)(total >> 8);
    boot[22] = (uint8_t)c.fatSectors;
    ASSERT_EQ(pwrite(fd, boot, sizeof boot, 0), (ssize_t)sizeof boot);
    FatVolume volume;
    SectorStack disk;
    ASSERT_EQ(BorrowFileSource(fd, &disk), 0);
    EXPECT_EQ(FatMount(disk, &volume), c.error);
  }
  close(fd);
  unlink(name);
}

} // namespace

/* Counts the reads that reach the image beneath it. */
unsigned ImageReads;

int CountedRead(const SectorStack &stack, int level, uint64_t offset, void *buffer, size_t length) {
  ++ImageReads;
  return ReadLayer(stack, level - 1, offset, buffer, length);
}

const SectorMethods CountingReads = {"counting", CountedRead, nullptr};

/* A crafted FAT16 volume that declares 65,524 clusters of 32 KB in an image
** of 213,504 bytes (boot sector, FAT, root, and clusters 2 and 3).  The
** root holds a directory and a file whose chains run 2, 3, 2, ...; the
** directory's clusters are full of entries, without an end mark.  Each
** walk must stop where the chain comes back, in a handful of reads (it
** used to go on for the volume's cluster count, 512 bytes at a time: 1.6 s
** on a local disk, 79.5 s on a FUSE mount). */
TEST(FatChains, AChainThatLoopsStopsAtTheFirstClusterMetAgain) {
  const size_t fatAt = 512, rootAt = fatAt + 256 * 512, dataAt = rootAt + 512 * 32;
  Bytes image(213504);
  ASSERT_EQ(dataAt + 2 * 32768, image.size());
  image[0] = 0xEB, image[1] = 0x3C, image[2] = 0x90;
  PutWord(image, 11, 512);
  image[13] = 64; /* 32 KB clusters */
  PutWord(image, 14, 1);
  image[16] = 1;
  PutWord(image, 17, 512);
  image[21] = 0xF8;
  PutWord(image, 22, 256);
  const uint32_t total = 1 + 256 + 32 + 65524u * 64;
  PutWord(image, 32, total & 0xFFFF);
  PutWord(image, 34, total >> 16);
  PutWord(image, fatAt, 0xFFF8), PutWord(image, fatAt + 2, 0xFFFF);
  PutWord(image, fatAt + 4, 3), PutWord(image, fatAt + 6, 2);
  memcpy(&image[rootAt], "SUB        ", 11);
  image[rootAt + 11] = 0x10;
  PutWord(image, rootAt + 26, 2);
  memcpy(&image[rootAt + 32], "LOOPED  QD ", 11);
  image[rootAt + 32 + 11] = 0x20;
  PutWord(image, rootAt + 32 + 26, 2);
  PutWord(image, rootAt + 32 + 28, 0), PutWord(image, rootAt + 32 + 30, 10); /* 640 KB */
  for (size_t at = dataAt; at < image.size(); at += 32) {
    memcpy(&image[at], "FILLER  BIN", 11);
    image[at + 11] = 0x20;
  }
  int fd = memfd_create("looped", 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, image.data(), image.size(), 0), (ssize_t)image.size());
  SectorStack disk;
  ASSERT_EQ(BorrowFileSource(fd, &disk), 0);
  ASSERT_EQ(PushSectorSource(&disk, SectorSource{&CountingReads, image.size(), -1, 0}), 0);
  FatVolume volume;
  ASSERT_EQ(FatMount(disk, &volume), 0);
  ASSERT_TRUE(volume.fat16);
  ASSERT_EQ(volume.clusterCount, 65524u);

  FatEntry sub, looped, found;
  ASSERT_EQ(FatFindEntry(volume, FAT_ROOT, "SUB        ", &sub), 0);
  ASSERT_EQ(FatFindEntry(volume, FAT_ROOT, "LOOPED  QD ", &looped), 0);
  ImageReads = 0;
  EXPECT_EQ(FatFindEntry(volume, sub.cluster, "VQUAD1  QD ", &found), EIO);
  /* Each cluster once, in one read each, and the FAT once. */
  EXPECT_LE(ImageReads, 3u);
  ImageReads = 0;
  FatFile file;
  EXPECT_EQ(FatOpenFile(volume, looped, &file), EIO);
  EXPECT_LE(ImageReads, 1u);
  close(fd);
}
