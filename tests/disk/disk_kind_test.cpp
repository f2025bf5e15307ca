// What a file is, told by its content: files made by the tools people use
// (mtools, sfdisk, mkfs, zip, 7z, tar, gzip, xz, bzip2, dsktrans) must be
// told for what they are, whatever they are called; exFAT and NTFS boot
// sectors, for which no tool is installed here, are written by hand.  Then
// the lists of disks and the "@@offset" end of a drive's value.
#include "platform/disk/disk_kind.h"
#include "platform/disk/disk_layers.h"
#include "platform/disk/disk_list.h"
#include "platform/disk/partition_table.h"

#include "host/host_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<uint8_t> Head(const std::string &path) {
  std::vector<uint8_t> head(DISK_KIND_HEAD);
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return {};
  head.resize(fread(head.data(), 1, head.size(), f));
  fclose(f);
  return head;
}

/* sfdisk and the mkfs tools live in sbin, which a user's PATH may lack. */
class Kinds : public TemporaryDirectory {
protected:
  void SetUp() override {
    TemporaryDirectory::SetUp();
    setenv("PATH", (std::string(getenv("PATH")) + ":/usr/sbin:/sbin").c_str(), 1);
  }
};

TEST_F(Kinds, EachToolsFileIsToldByItsContent) {
  /* Every file is called "disk": the name tells nothing. */
  struct Case {
    const char *tool;
    const char *make; /* run in the directory, with a floppy image "floppy" at hand */
    DiskKind kind;
  } cases[] = {
      {"mformat", "mformat -C -f 1440 -i disk ::", DISK_FAT},
      {"mformat", "mformat -C -f 360 -i disk ::", DISK_FAT},
      {"sfdisk",
       "truncate -s 8M disk && printf 'label: dos\\nstart=2048, type=6\\n' | sfdisk -q disk && "
       "mformat -i disk@@1M ::",
       DISK_MBR},
      {"mkfs.fat", "mkfs.fat -F 32 -s 1 -C disk 40000 >/dev/null", DISK_FAT32},
      {"mkfs.ext2", "truncate -s 2M disk && mkfs.ext2 -q -F disk", DISK_EXT2},
      {"zip", "zip -q disk.zip floppy && mv disk.zip disk", DISK_ZIP},
      {"7z", "7z a -bd disk.7z floppy >/dev/null && mv disk.7z disk", DISK_7Z},
      {"tar", "tar cf disk floppy", DISK_TAR},
      {"gzip", "gzip -c floppy > disk", DISK_GZIP},
      {"xz", "xz -c floppy > disk", DISK_XZ},
      {"bzip2", "bzip2 -c floppy > disk", DISK_BZIP2},
      {"dsktrans", "dsktrans -otype imd floppy disk >/dev/null 2>&1", DISK_IMD},
      {"dsktrans", "dsktrans -otype tele floppy disk >/dev/null 2>&1", DISK_TD0},
      {"dsktrans", "dsktrans -otype copyqm floppy disk >/dev/null 2>&1", DISK_CQM},
      {"printf", "printf '#EXTM3U\\r\\ndisk1.img\\r\\ndisk2.img\\r\\n' > disk", DISK_LIST},
      {"printf", "printf 'disk1.img\\n/media/floppy/disk2.img\\n' > disk", DISK_LIST},
      {"head", "head -c 3000 /dev/zero > disk", DISK_UNKNOWN},
      {"head", "printf 'PK\\001\\002' > disk", DISK_UNKNOWN},
      {"head", ": > disk", DISK_UNKNOWN},
  };
  if (!Have("mformat")) GTEST_SKIP() << "mtools is not installed";
  std::string cd = "cd '" + directory + "' && ";
  ASSERT_EQ(std::system((cd + "mformat -C -f 1440 -i floppy :: >/dev/null 2>&1").c_str()), 0);
  std::string skipped;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.make);
    if (!Have(c.tool)) {
      skipped += std::string(" ") + c.tool;
      continue;
    }
    std::system((cd + "rm -f disk").c_str());
    ASSERT_EQ(std::system((cd + c.make).c_str()), 0);
    std::vector<uint8_t> head = Head(directory + "/disk");
    EXPECT_EQ(KindOfDisk(head.data(), head.size()), c.kind);
  }
  if (!skipped.empty()) std::printf("not installed, rows skipped:%s\n", skipped.c_str());
}

TEST(KindsByHand, FileSystemsThatImitateAFatBootSectorAreToldApart) {
  struct Case {
    const char *oem; /* the name at byte 3 */
    DiskKind kind;
  } cases[] = {{"EXFAT   ", DISK_EXFAT}, {"NTFS    ", DISK_NTFS}, {"MSDOS5.0", DISK_FAT}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.oem);
    uint8_t sector[512] = {0xEB, 0x52, 0x90};
    memcpy(sector + 3, c.oem, 8);
    sector[11] = 0x00, sector[12] = 0x02, sector[13] = 8, sector[14] = 1, sector[16] = 2;
    sector[510] = 0x55, sector[511] = 0xAA;
    EXPECT_EQ(KindOfDisk(sector, sizeof sector), c.kind);
  }
}

TEST(DiskLists, PathsComeOneALineRelativeToTheListsFolder) {
  const char text[] = "#EXTM3U\r\n#EXTINF:-1,Disk one\r\ndisk1.img\r\n\r\n   \n  disk 2.img  \r\n"
                      "/abs/disk3.img\nlast";
  char path[64];
  struct Case {
    const char *folder;
    unsigned index;
    const char *path;
  } cases[] = {
      {"/games/", 0, "/games/disk1.img"},
      {"/games/", 1, "/games/disk 2.img"},
      {"/games/", 2, "/abs/disk3.img"},
      {"/games/", 3, "/games/last"},
      {"", 0, "disk1.img"},
      {"sets/", 1, "sets/disk 2.img"},
      {"/games/", 4, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ParseDiskList(text, sizeof text - 1, c.folder, c.index, path, sizeof path), 4u);
    EXPECT_STREQ(path, c.path);
  }
  /* A path too long for the buffer is kept at its whole length, never cut
  ** short into another name. */
  char small[12];
  EXPECT_EQ(ParseDiskList(text, sizeof text - 1, "/games/", 0, small, sizeof small), 4u);
  EXPECT_EQ(strlen(small), sizeof small - 1);
  EXPECT_EQ(ParseDiskList("#only notes\n\n", 13, "", 0, path, sizeof path), 0u);
}

TEST(DiskLists, AByteOrderMarkBeforeTheFirstLineIsPassedOver) {
  struct Case {
    const char *text;
    unsigned count;
    const char *first;
  } cases[] = {
      {"\xEF\xBB\xBF"
       "disk1.img\ndisk2.img\n",
       2, "disk1.img"},
      {"\xEF\xBB\xBF"
       "#EXTM3U\r\ndisk1.img\r\n",
       1, "disk1.img"},
      {"\xEF\xBB\xBF", 0, ""},
      {"\xEF\xBB"
       "disk1.img\n",
       1,
       "\xEF\xBB"
       "disk1.img"}, /* no mark: a name of its own */
      {"disk1.img\n\xEF\xBB\xBF"
       "disk2.img\n",
       2, "disk1.img"}, /* only before the text */
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    char path[64];
    EXPECT_EQ(ParseDiskList(c.text, strlen(c.text), "", 0, path, sizeof path), c.count);
    EXPECT_STREQ(path, c.first);
  }
  char second[64];
  ParseDiskList("disk1.img\n\xEF\xBB\xBF"
                "disk2.img\n",
                23, "", 1, second, sizeof second);
  EXPECT_STREQ(second, "\xEF\xBB\xBF"
                       "disk2.img");
}

TEST(DiskLists, AnEmptyFirstLineReadsNothingBeforeTheText) {
  // The list inside a larger buffer, after bytes that a line's end would
  // pass over as blanks: a read before the text would take them as its.
  const char buffer[] = " \t\r \ndisk1.img\n\ndisk2.img\n";
  const char *text = buffer + 4;
  char path[64];
  EXPECT_EQ(ParseDiskList(text, strlen(text), "/games/", 0, path, sizeof path), 2u);
  EXPECT_STREQ(path, "/games/disk1.img");
  EXPECT_EQ(ParseDiskList(text, strlen(text), "/games/", 1, path, sizeof path), 2u);
  EXPECT_STREQ(path, "/games/disk2.img");
}

// A hard disk's first sector with the boot signature and the four entries
// given: a boot flag, a type, a start and a length each.
std::vector<uint8_t> Mbr(const std::vector<std::vector<uint32_t>> &entries) {
  std::vector<uint8_t> sector(512);
  for (size_t e = 0; e < entries.size(); ++e) {
    uint8_t *row = sector.data() + 446 + 16 * e;
    row[0] = (uint8_t)entries[e][0];
    row[4] = (uint8_t)entries[e][1];
    for (int i = 0; i < 4; ++i) {
      row[8 + i] = (uint8_t)(entries[e][2] >> (8 * i));
      row[12 + i] = (uint8_t)(entries[e][3] >> (8 * i));
    }
  }
  sector[510] = 0x55, sector[511] = 0xAA;
  return sector;
}

TEST(PartitionTables, EveryEntryMustHaveABootFlagDosKnows) {
  struct Case {
    const char *what;
    std::vector<std::vector<uint32_t>> entries;
    DiskKind kind;
  } cases[] = {
      {"a FAT12 partition", {{0x80, 0x01, 63, 2880}}, DISK_MBR},
      {"and a FAT16 one", {{0x80, 0x01, 63, 2880}, {0x00, 0x06, 2943, 40000}}, DISK_MBR},
      {"and one with boot flag 01h",
       {{0x80, 0x01, 63, 2880}, {0x01, 0x06, 2943, 40000}},
       DISK_UNKNOWN},
      {"its fourth entry with boot flag 7Fh",
       {{0x80, 0x01, 63, 2880}, {}, {}, {0x7F, 0x06, 2943, 40000}},
       DISK_UNKNOWN},
      {"the FAT12 one with boot flag 81h", {{0x81, 0x01, 63, 2880}}, DISK_UNKNOWN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<uint32_t>> entries = c.entries;
    for (auto &entry : entries)
      if (entry.empty()) entry = {0, 0, 0, 0};
    std::vector<uint8_t> sector = Mbr(entries);
    EXPECT_EQ(KindOfDisk(sector.data(), sector.size()), c.kind);
  }
}

TEST(KindsByHand, AFilesOwnFirstBytesComeBeforeSignaturesFurtherIn) {
  // What an archive or a floppy archive holds is any bytes: compressed
  // data, or an image's FAT after a tar header.  Two of them at 1080 are
  // ext2's magic for one such file in 65,536, and a gzip of a random
  // floppy had them; 55h AAh at 510 after four plausible entries could be
  // a partition table.  The file's own signature at its start decides.
  struct Case {
    const char *what;
    std::vector<uint8_t> start;
    size_t at; /* where the start goes (a tar's magic is at 257) */
    DiskKind kind;
  } cases[] = {
      {"zip", {'P', 'K', 3, 4, 20, 0}, 0, DISK_ZIP},
      {"7z", {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C}, 0, DISK_7Z},
      {"gzip", {0x1F, 0x8B, 8, 0}, 0, DISK_GZIP},
      {"xz", {0xFD, '7', 'z', 'X', 'Z', 0}, 0, DISK_XZ},
      {"bzip2", {'B', 'Z', 'h', '9'}, 0, DISK_BZIP2},
      {"ImageDisk", {'I', 'M', 'D', ' ', '1', '.'}, 0, DISK_IMD},
      {"TeleDisk", {'T', 'D', 0, 0x3C}, 0, DISK_TD0},
      {"CopyQM", {'C', 'Q', 0x14, 0}, 0, DISK_CQM},
      {"tar", {'u', 's', 't', 'a', 'r', 0, '0', '0'}, 257, DISK_TAR},
  };
  struct Planted {
    const char *what;
    size_t at;
    std::vector<uint8_t> bytes;
  } planted[] = {
      {"ext2's magic", 1080, {0x53, 0xEF}},
      {"a partition table", 446, Mbr({{0x80, 0x06, 63, 40000}})},
  };
  for (const Case &c : cases)
    for (const Planted &p : planted) {
      SCOPED_TRACE(std::string(c.what) + " with " + p.what);
      std::vector<uint8_t> head(DISK_KIND_HEAD, 0xA5);
      std::copy(c.start.begin(), c.start.end(), head.begin() + (long)c.at);
      std::vector<uint8_t> bytes = p.bytes;
      if (bytes.size() == 512) bytes.erase(bytes.begin(), bytes.begin() + (long)p.at);
      std::copy(bytes.begin(), bytes.end(), head.begin() + (long)p.at);
      EXPECT_EQ(KindOfDisk(head.data(), head.size()), c.kind);
    }
}

TEST(PartitionTables, NoFifthEntryIsEverRead) {
  // A table without a FAT entry, its four entries in an array of five whose
  // last would be one: neither a search nor the read of the table touches it.
  std::vector<uint8_t> sector = Mbr({{0x80, 0x83, 2048, 8192}, {0x00, 0x07, 10240, 8192}});
  PartitionEntry entries[PARTITION_ENTRIES + 1] = {};
  entries[PARTITION_ENTRIES] = PartitionEntry{0x06, 512 * 63, 512 * 2880};
  ReadPartitionTable(sector.data(), entries);
  EXPECT_EQ(entries[PARTITION_ENTRIES].type, 0x06);
  EXPECT_EQ(entries[PARTITION_ENTRIES].start, 512u * 63);
  EXPECT_EQ(FirstFatPartition(entries), -1);
  EXPECT_EQ(PartitionAt(entries, 512 * 63), -1);
  EXPECT_EQ(PartitionAt(entries, 512 * 10240), 1);
}

TEST(VolumeOffsets, AnOffsetEndsTheValueAsMtoolsWritesIt) {
  struct Case {
    const char *value;
    bool valid;
    size_t fileLength;
    bool atOffset;
    uint64_t offset;
  } cases[] = {
      {"hd.img", true, 6, false, 0},
      {"hd.img@@32256", true, 6, true, 32256},
      {"hd.img@@63S", true, 6, true, 32256},
      {"hd.img@@1M", true, 6, true, 1048576},
      {"hd.img@@64k", true, 6, true, 65536},
      {"a@@b/hd.img@@512", true, 11, true, 512},
      {"hd@@name.img", true, 12, false, 0}, /* no offset: a name with @@ in it */
      {"hd.img@@", true, 8, false, 0},
      {"hd.img@@K", true, 9, false, 0},
      {"hd.img@@1000", false, 0, false, 0}, /* not a sector's start */
      {"hd.img@@99999999999999999999", false, 0, false, 0},
      /* past 2^64, as bytes or with their unit: never wrapped to a small offset */
      {"floppy.img@@36028797018963968K", false, 0, false, 0},
      {"floppy.img@@18446744073709552128", false, 0, false, 0},
      {"floppy.img@@36028797018963968S", false, 0, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    size_t length = 0;
    VolumeChoice choice;
    ASSERT_EQ(SplitVolumeOffset(c.value, &length, &choice), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(length, c.fileLength);
    EXPECT_EQ(choice.atOffset, c.atOffset);
    EXPECT_EQ(choice.offset, c.offset);
  }
}

} // namespace
