// Terminal input to PC key words: what each key a user presses in a
// terminal becomes for the program.
#include "platform/host/cp437.h"
#include "platform/host/host_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds raw terminal bytes to DecodeKey and checks both the 16-bit key word it stores and the
// count of bytes it returns as taken, then checks the code page 437 conversions in both
// directions. Much turns on DecodeKey's boolean argument: true means no more input will come, so
// an unfinished sequence must be settled at once, while false lets the decoder return 0 and wait.
// Where one buffer holds several keys, the tests advance by the returned count, as a reader of a
// stream would.
struct KeyCase {
  const char *name;
  // Built from a literal, so it ends at the first zero byte; a case cannot contain one.
  std::string bytes;
  // Scan code in the high byte, character in the low one: 'a' is 0x1E61, while Up has no character
  // and is 0x4800. The characters that come as UTF-8 have scan code 0, as in 0x0082.
  uint16_t key;
};

uint16_t DecodeOne(const std::string &bytes, size_t *taken) {
  uint16_t key = 0;
  *taken = DecodeKey(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), true, &key);
  return key;
}

TEST(KeyDecoder, TerminalKeysBecomePcKeyWords) {
  // The modifier parameter is 1 plus Shift 1, Alt 2 and Ctrl 4, so the 7 in "1;7S" is Ctrl+Alt,
  // which must give the Alt word.
  const KeyCase cases[] = {
      {"Enter", "\r", 0x1C0D},
      {"Escape alone", "\x1b", 0x011B},
      {"Backspace (DEL)", "\x7f", 0x0E08},
      {"Backspace (Ctrl+H)", "\x08", 0x0E08},
      {"Tab", "\t", 0x0F09},
      {"a", "a", 0x1E61},
      {"A", "A", 0x1E41},
      {"blank", " ", 0x3920},
      {"Ctrl+A", "\x01", 0x1E01},
      {"Ctrl+C", "\x03", 0x2E03},
      {"Ctrl+Z", "\x1a", 0x2C1A},
      {"Up (CSI)", "\x1b[A", 0x4800},
      {"Up (SS3)", "\x1bOA", 0x4800},
      {"Down", "\x1b[B", 0x5000},
      {"Right", "\x1b[C", 0x4D00},
      {"Left", "\x1b[D", 0x4B00},
      {"Ctrl+Up still Up", "\x1b[1;5A", 0x4800},
      {"Home (xterm)", "\x1b[H", 0x4700},
      {"Home (VT220)", "\x1b[1~", 0x4700},
      {"End (xterm)", "\x1b[F", 0x4F00},
      {"End (VT220)", "\x1b[4~", 0x4F00},
      {"Insert", "\x1b[2~", 0x5200},
      {"Delete", "\x1b[3~", 0x5300},
      {"Page Up", "\x1b[5~", 0x4900},
      {"Page Down", "\x1b[6~", 0x5100},
      {"F1", "\x1bOP", 0x3B00},
      {"F4", "\x1bOS", 0x3E00},
      {"F1 (Linux console)", "\x1b[[A", 0x3B00},
      {"F5", "\x1b[15~", 0x3F00},
      {"F6", "\x1b[17~", 0x4000},
      {"F10", "\x1b[21~", 0x4400},
      {"F11", "\x1b[23~", 0x8500},
      {"F12", "\x1b[24~", 0x8600},
      {"Ctrl+F4 (xterm)", "\x1b[1;5S", 0x6100},
      {"Ctrl+F4 (VT220 form)", "\x1b[14;5~", 0x6100},
      {"Ctrl+F4 (rxvt)", "\x1b[14^", 0x6100},
      {"Ctrl+F4 (modifier after SS3)", "\x1bO5S", 0x6100},
      {"Shift+F4 (xterm)", "\x1b[1;2S", 0x5700},
      {"Shift+F4 (Linux console, rxvt)", "\x1b[26~", 0x5700},
      {"Shift+F4 (rxvt, '$')", "\x1b[14$", 0x5700},
      {"Alt+F4", "\x1b[1;3S", 0x6B00},
      {"Ctrl+F9 (xterm)", "\x1b[20;5~", 0x6600},
      {"Ctrl+F9 (rxvt)", "\x1b[20^", 0x6600},
      {"Shift+F9 (xterm)", "\x1b[20;2~", 0x5C00},
      {"Shift+F9 (Linux console, rxvt)", "\x1b[33~", 0x5C00},
      {"Ctrl+Alt+F4: Alt comes first", "\x1b[1;7S", 0x6B00},
      {"Ctrl+F1", "\x1b[1;5P", 0x5E00},
      {"Shift+F10", "\x1b[21;2~", 0x5D00},
      {"Ctrl+F12", "\x1b[24;5~", 0x8A00},
      {"Shift+F3 (Linux console)", "\x1b[25~", 0x5600},
      {"Ctrl+Home still Home", "\x1b[1;5H", 0x4700},
      {"Alt+X", "\x1bx", 0x2D00},
      {"e acute (UTF-8)", "\xc3\xa9", 0x0082},
      {"u umlaut (UTF-8)", "\xc3\xbc", 0x0081},
      {"light shade (UTF-8)", "\xe2\x96\x91", 0x00B0},
  };
  for (const KeyCase &c : cases) {
    SCOPED_TRACE(c.name);
    size_t taken = 0;
    EXPECT_EQ(DecodeOne(c.bytes, &taken), c.key);
    // A sequence taken only in part would leave its tail to be decoded as typed characters.
    EXPECT_EQ(taken, c.bytes.size());
  }
}

TEST(KeyDecoder, WaitsForTheRestOfASequenceUntilNoMoreComes) {
  const char *partial[] = {"\x1b", "\x1b[", "\x1b[2", "\x1bO", "\x1bO5", "\xc3", "\xe2\x96"};
  for (const char *bytes : partial) {
    SCOPED_TRACE(bytes + 1);
    uint16_t key = 0;
    size_t length = std::char_traits<char>::length(bytes);
    // Taking 0 bytes leaves the input whole, to be tried again once more of it has arrived.
    EXPECT_EQ(DecodeKey(reinterpret_cast<const uint8_t *>(bytes), length, false, &key), 0u);
  }
  size_t taken = 0;
  // Only the Escape is taken; the 'O' stays behind as the next key, unlike "\x1bx", which is taken
  // whole as Alt+X.
  EXPECT_EQ(DecodeOne("\x1bO", &taken), 0x011B); /* no more came: that was Escape */
  EXPECT_EQ(taken, 1u);
}

TEST(KeyDecoder, WhatNamesNoPcKeyIsDropped) {
  const char *unknown[] = {"\x1b[99~", "\xe2\x82\xac" /* the euro sign */, "\x80"};
  for (const char *bytes : unknown) {
    size_t taken = 0;
    // 0xFFFF marks input without a key. The count must still be above 0, or a loop advancing by it
    // would stay on the same bytes forever.
    EXPECT_EQ(DecodeOne(bytes, &taken), 0xFFFF);
    EXPECT_GT(taken, 0u);
  }
}

TEST(KeyDecoder, KeysTypedTogetherComeOneAtATime) {
  std::string typed = "a\x1b[A\r";
  const uint16_t expected[] = {0x1E61, 0x4800, 0x1C0D};
  size_t at = 0;
  for (uint16_t key : expected) {
    uint16_t got = 0;
    // The offset goes 0, 1, 4, 5: each key must end at its own last byte although others follow.
    at += DecodeKey(reinterpret_cast<const uint8_t *>(typed.data()) + at, typed.size() - at, false,
                    &got);
    EXPECT_EQ(got, key);
  }
  EXPECT_EQ(at, typed.size());
}

TEST(KeyDecoder, EscapeBeforeAControlByteIsTwoKeys) {
  // Alt+Backspace: Escape, then the terminal's Backspace (DEL), never an
  // Alt key looked up past the printable characters' table.
  struct Case {
    const char *name;
    std::string typed;
    std::vector<uint16_t> keys;
  } cases[] = {
      {"Alt+Backspace", "\x1b\x7f", {0x011B, 0x0E08}},
      {"Alt+Enter", "\x1b\r", {0x011B, 0x1C0D}},
      {"Alt+Tab", "\x1b\t", {0x011B, 0x0F09}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    size_t at = 0;
    for (uint16_t key : c.keys) {
      uint16_t got = 0;
      // Even with false the Escape comes out at once, since the control byte after it already
      // settles that no sequence follows.
      size_t taken = DecodeKey(reinterpret_cast<const uint8_t *>(c.typed.data()) + at,
                               c.typed.size() - at, false, &got);
      ASSERT_GT(taken, 0u);
      at += taken;
      EXPECT_EQ(got, key);
    }
    EXPECT_EQ(at, c.typed.size());
  }
}

TEST(CodePage, EveryByteShowsAsItsGlyphAndComesBack) {
  EXPECT_EQ(Cp437ToUnicode(0x01), 0x263Au);
  EXPECT_EQ(Cp437ToUnicode(0xB3), 0x2502u);
  EXPECT_EQ(Cp437ToUnicode(0xE1), 0x00DFu);
  // The round trip also proves that these 255 glyphs differ: two bytes sharing one could not both
  // come back. Byte 0 is left out.
  for (int b = 1; b < 256; ++b)
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode((uint8_t)b)), b) << b;
  char utf8[4];
  EXPECT_EQ(Cp437ToUtf8(0x41, utf8), 1u);
  EXPECT_EQ(Cp437ToUtf8(0x82, utf8), 2u);
  EXPECT_EQ(Cp437ToUtf8(0xDB, utf8), 3u);
  // The explicit length means the comparison needs no terminator in the buffer.
  EXPECT_EQ(std::string(utf8, 3), "\xe2\x96\x88");
}

} // namespace
