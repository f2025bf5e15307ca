// TeleDisk's checks, over images made here in the format's three sector
// encodings: a sound image passes; a change in any header, comment or
// sector is named, and so is a file that ends early or a sector that does
// not decode to its size.
#include "platform/disk/teledisk_check.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds a small disk image in memory, byte by byte, and hands it to TeleDiskCheck through a read
// callback. MakeImage lays out the parts and records where they start, so the tests can aim at a
// single byte. Check turns the outcome into a result code and a failure text, which the tests
// compare after altering the image or cutting it short.
typedef std::vector<uint8_t> Bytes;

// Low byte first, so 256 goes out as 00 01; bits above the sixteenth are dropped.
void PutWord(Bytes *out, unsigned value) {
  out->push_back((uint8_t)value);
  out->push_back((uint8_t)(value >> 8));
}

// Track and sector headers keep one byte of the CRC, while the file header and the comment keep
// both.
uint8_t LowCrc(const Bytes &data) {
  return (uint8_t)(TeleDiskCrc(data.data(), data.size(), 0) & 0xFF);
}

// A sector of 512 bytes in `encoding`: raw, a repeated pair, or runs.
void PutSector(Bytes *out, uint8_t number, int encoding, const Bytes &data) {
  Bytes block = {(uint8_t)encoding};
  if (encoding == 0) {
    block.insert(block.end(), data.begin(), data.end());
  } else if (encoding == 1) {
    // 256 repeats of a two-byte pair fill the 512 bytes.
    PutWord(&block, 256);
    block.push_back(data[0]);
    block.push_back(data[1]);
  } else { /* 256 literal bytes, then a 4-byte pattern 64 times */
    block.push_back(0);
    // A run's length is one byte, so the 256 literals need two runs: 255 + 1 + 64 * 4 = 512.
    block.push_back(255);
    block.insert(block.end(), data.begin(), data.begin() + 255);
    block.push_back(0);
    block.push_back(1);
    block.push_back(data[255]);
    block.push_back(2);
    block.push_back(64);
    block.insert(block.end(), data.begin() + 256, data.begin() + 260);
  }
  // The CRC is taken over the 512 decoded bytes, not the encoded block; size code 2 means 128 <<
  // 2.
  const uint8_t header[] = {0, 0, number, 2, 0, LowCrc(data)};
  out->insert(out->end(), header, header + sizeof header);
  // The length includes the encoding byte: 513 for raw, 5 for the pair, 267 for the runs.
  PutWord(out, (unsigned)block.size());
  out->insert(out->end(), block.begin(), block.end());
}

struct Image {
  Bytes bytes;
  // Offsets into `bytes`: `comment` is the first character of the text, the others are the first
  // byte of a header.
  size_t comment = 0, track = 0, sector[3] = {};
};

// One track of three sectors, one in each encoding, with a comment.
Image MakeImage() {
  Image image;
  Bytes &out = image.bytes;
  const uint8_t header[] = {'T', 'D', 0, 0xC6, 0x15, 2, 4, 0x80, 0, 2};
  out.assign(header, header + sizeof header);
  PutWord(&out, TeleDiskCrc(out.data(), 10, 0));
  const char text[] = "made for the test";
  Bytes comment = {0, 0};
  PutWord(&comment, sizeof text);
  const uint8_t date[] = {126, 0, 3, 9, 30, 0};
  comment.insert(comment.end(), date, date + sizeof date);
  comment.insert(comment.end(), text, text + sizeof text);
  // The CRC skips its own two bytes, which are filled in afterwards.
  uint16_t crc = TeleDiskCrc(comment.data() + 2, comment.size() - 2, 0);
  comment[0] = (uint8_t)crc;
  comment[1] = (uint8_t)(crc >> 8);
  // The text follows ten bytes: CRC, length and date.
  image.comment = out.size() + 10;
  out.insert(out.end(), comment.begin(), comment.end());
  image.track = out.size();
  Bytes track = {3, 0, 0};
  out.insert(out.end(), track.begin(), track.end());
  out.push_back(LowCrc(track));
  // Each pattern must suit its encoding, since PutSector copies only the bytes that encoding
  // keeps.
  Bytes raw(512), pair(512), runs(512);
  for (size_t i = 0; i < 512; ++i) {
    raw[i] = (uint8_t)(i * 7 + 1);
    pair[i] = i % 2 ? 0xF6 : 0x5A;
    runs[i] = i < 255 ? (uint8_t)i : i == 255 ? 0x99 : (uint8_t)(0xA0 + (i - 256) % 4);
  }
  const Bytes *data[] = {&raw, &pair, &runs};
  for (int s = 0; s < 3; ++s) {
    image.sector[s] = out.size();
    PutSector(&out, (uint8_t)(s + 1), s, *data[s]);
  }
  out.push_back(0xFF); /* the end of the tracks */
  return image;
}

long ReadBytes(void *context, uint64_t offset, void *buffer, size_t count) {
  const Bytes &bytes = *static_cast<const Bytes *>(context);
  // Without this, the subtraction below would wrap for an offset past the end.
  if (offset >= bytes.size()) return 0;
  size_t n = bytes.size() - offset < count ? bytes.size() - offset : count;
  memcpy(buffer, bytes.data() + offset, n);
  return (long)n;
}

int Check(const Bytes &bytes, std::string *failure) {
  char text[160] = "";
  int result = TeleDiskCheck(ReadBytes, const_cast<Bytes *>(&bytes), text, sizeof text);
  *failure = text;
  return result;
}

TEST(TeleDiskCheck, ASoundImagePassesInEveryEncoding) {
  std::string failure;
  EXPECT_EQ(Check(MakeImage().bytes, &failure), 0) << failure;
}

TEST(TeleDiskCheck, TheCrcIsTeleDisksOwn) {
  // The header of an image dsktrans made: "TD", its fields, CRC 25C5h.
  const uint8_t header[] = {0x54, 0x44, 0x00, 0xC6, 0x15, 0x02, 0x04, 0x00, 0x00, 0x02};
  // MakeImage uses TeleDiskCrc itself, so a wrong CRC would agree with its own images; this fixed
  // value would expose it.
  EXPECT_EQ(TeleDiskCrc(header, sizeof header, 0), 0x25C5);
}

TEST(TeleDiskCheck, EveryChangeIsNamed) {
  const Image sound = MakeImage();
  struct Case {
    const char *what;
    size_t at;
    const char *failure;
  };
  // In a sector, +5 is the CRC, +8 the encoding and +9 the first encoded byte.
  const Case Cases[] = {
      {"the header", 4, "the CRC of its header does not hold"},
      {"the comment's date", sound.comment - 4, "the CRC of its comment does not hold"},
      {"the comment's text", sound.comment + 3, "the CRC of its comment does not hold"},
      {"the track's cylinder", sound.track + 1,
       "the CRC of the header of cylinder 254, head 0 does not hold"},
      {"a raw sector's data", sound.sector[0] + 9 + 100,
       "the CRC of sector 1 of cylinder 0, head 0 does not hold"},
      {"a raw sector's CRC", sound.sector[0] + 5,
       "the CRC of sector 1 of cylinder 0, head 0 does not hold"},
      {"a repeated pair", sound.sector[1] + 9 + 2,
       "the CRC of sector 2 of cylinder 0, head 0 does not hold"},
      {"a literal of the runs", sound.sector[2] + 9 + 2 + 17,
       "the CRC of sector 3 of cylinder 0, head 0 does not hold"},
      {"a pattern of the runs", sound.sector[2] + 9 + 2 + 255 + 3 + 2 + 1,
       "the CRC of sector 3 of cylinder 0, head 0 does not hold"},
      {"the count of a repeated pair", sound.sector[1] + 9,
       "the data of sector 2 of cylinder 0, head 0 cannot be decoded"},
      {"a run's length", sound.sector[2] + 9 + 1,
       "the data of sector 3 of cylinder 0, head 0 cannot be decoded"},
      {"a sector's encoding", sound.sector[0] + 8,
       "the data of sector 1 of cylinder 0, head 0 cannot be decoded"},
  };
  for (const Case &c : Cases) {
    SCOPED_TRACE(c.what);
    Bytes changed = sound.bytes;
    // Cylinder 0 becomes 254, the run length 255 becomes 1, and the pair count 256 becomes 510,
    // too many for the sector.
    changed[c.at] ^= 0xFE;
    std::string failure;
    EXPECT_EQ(Check(changed, &failure), EIO);
    EXPECT_EQ(failure, c.failure);
  }
}

TEST(TeleDiskCheck, AFileThatEndsEarlyIsDamaged) {
  const Bytes sound = MakeImage().bytes;
  // The cuts fall before the header, one byte short of its 12, inside the comment, inside the raw
  // sector, and just before the closing 0xFF.
  for (size_t length : {(size_t)0, (size_t)11, (size_t)30, sound.size() / 2, sound.size() - 1}) {
    SCOPED_TRACE(length);
    std::string failure;
    EXPECT_EQ(Check(Bytes(sound.begin(), sound.begin() + (long)length), &failure), EIO);
    EXPECT_EQ(failure, "it ends early");
  }
}

} // namespace
