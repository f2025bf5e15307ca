// The place a divide fault is given, as the DOS platform works it out
// (src/platform/dos/divide_place.h), over every form a DIV or IDIV takes:
// the byte and word forms, each ModRM form with 16- and 32-bit addressing,
// and the prefixes in front.  The 8086 and 8088 push the place after the
// DIV, the 80186 and later the DIV itself; both must be given the place
// after it.  DOSBox runs the platform only as an 80386 does, so the 8088's
// side is shown here.
#include "platform/dos/divide_place.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const uint16_t CODE_SEGMENT = 0x1E40;
uint8_t Code[0x10000];

// One ModRM form, with the reg field 0, and the SIB and displacement bytes
// behind it: the instruction's bytes after its opcode.
struct Form {
  const char *operand;
  std::vector<uint8_t> bytes;
};

// 16-bit addressing: the r/m field names a register pair, mod 0 with r/m 6
// a direct address.
const Form Forms16[] = {
    {"[bx+si]", {0x00}},
    {"[bx+di]", {0x01}},
    {"[bp+si]", {0x02}},
    {"[bp+di]", {0x03}},
    {"[si]", {0x04}},
    {"[di]", {0x05}},
    {"[1234h]", {0x06, 0x34, 0x12}},
    {"[bx]", {0x07}},
    {"[bx+si-80h]", {0x40, 0x80}},
    {"[bx+di+7Fh]", {0x41, 0x7F}},
    {"[bp+si+6]", {0x42, 0x06}},
    {"[bp+di-2]", {0x43, 0xFE}},
    {"[si+4]", {0x44, 0x04}},
    {"[di+4]", {0x45, 0x04}},
    {"[bp+6]", {0x46, 0x06}},
    {"[bx+2]", {0x47, 0x02}},
    {"[bx+si+1234h]", {0x80, 0x34, 0x12}},
    {"[bx+di+1234h]", {0x81, 0x34, 0x12}},
    {"[bp+si+1234h]", {0x82, 0x34, 0x12}},
    {"[bp+di+1234h]", {0x83, 0x34, 0x12}},
    {"[si+1234h]", {0x84, 0x34, 0x12}},
    {"[di+1234h]", {0x85, 0x34, 0x12}},
    {"[bp+1234h]", {0x86, 0x34, 0x12}},
    {"[bx+1234h]", {0x87, 0x34, 0x12}},
    {"ax", {0xC0}},
    {"cx", {0xC1}},
    {"dx", {0xC2}},
    {"bx", {0xC3}},
    {"sp", {0xC4}},
    {"bp", {0xC5}},
    {"si", {0xC6}},
    {"di", {0xC7}},
};

// 32-bit addressing (after a 67h prefix): r/m 4 brings a SIB byte, mod 0
// with r/m 5, or with a SIB whose base is 5, a 32-bit address.
const Form Forms32[] = {
    {"[eax]", {0x00}},
    {"[ecx]", {0x01}},
    {"[edx]", {0x02}},
    {"[ebx]", {0x03}},
    {"[esp]", {0x04, 0x24}},
    {"[eax+ecx*2]", {0x04, 0x48}},
    {"[12345678h]", {0x05, 0x78, 0x56, 0x34, 0x12}},
    {"[12345678h+ecx*4]", {0x04, 0x8D, 0x78, 0x56, 0x34, 0x12}},
    {"[12345678h] by a SIB without index", {0x04, 0x25, 0x78, 0x56, 0x34, 0x12}},
    {"[esi]", {0x06}},
    {"[edi]", {0x07}},
    {"[eax+8]", {0x40, 0x08}},
    {"[ecx-8]", {0x41, 0xF8}},
    {"[edx+8]", {0x42, 0x08}},
    {"[ebx+8]", {0x43, 0x08}},
    {"[esp+8]", {0x44, 0x24, 0x08}},
    {"[ebp+8]", {0x45, 0x08}},
    {"[ebp+8] by a SIB", {0x44, 0x25, 0x08}},
    {"[esi+edi*8+8]", {0x44, 0xFE, 0x08}},
    {"[esi+8]", {0x46, 0x08}},
    {"[edi+8]", {0x47, 0x08}},
    {"[eax+12345678h]", {0x80, 0x78, 0x56, 0x34, 0x12}},
    {"[esp+12345678h]", {0x84, 0x24, 0x78, 0x56, 0x34, 0x12}},
    {"[ebp+12345678h] by a SIB", {0x84, 0x25, 0x78, 0x56, 0x34, 0x12}},
    {"[ebp+12345678h]", {0x85, 0x78, 0x56, 0x34, 0x12}},
    {"[edi+12345678h]", {0x87, 0x78, 0x56, 0x34, 0x12}},
    {"eax", {0xC0}},
    {"esp", {0xC4}},
    {"ebp", {0xC5}},
    {"edi", {0xC7}},
};

// What may stand before the opcode: segment overrides (the 8086's four,
// and FS and GS), the operand size (a 32-bit divide) and the address size.
const std::vector<uint8_t> Prefixes16[] = {{},     {0x26}, {0x2E},       {0x36},      {0x3E},
                                           {0x66}, {0x64}, {0x65, 0x66}, {0x66, 0x2E}};
const std::vector<uint8_t> Prefixes32[] = {{0x67},       {0x67, 0x66}, {0x66, 0x67},
                                           {0x2E, 0x67}, {0x67, 0x26}, {0x64, 0x67, 0x66}};

struct Divide {
  std::string text;
  std::vector<uint8_t> bytes;
};

// Every DIV and IDIV: F6 (byte) and F7 (word, dword), /6 (DIV) and /7 (IDIV).
std::vector<Divide> EveryDivide() {
  std::vector<Divide> all;
  auto add = [&](const Form *forms, size_t count, const std::vector<uint8_t> *prefixes,
                 size_t prefixCount) {
    for (size_t p = 0; p < prefixCount; ++p)
      for (uint8_t opcode : {0xF6, 0xF7})
        for (uint8_t reg : {6, 7})
          for (size_t f = 0; f < count; ++f) {
            Divide d;
            d.bytes = prefixes[p];
            d.bytes.push_back(opcode);
            d.bytes.push_back((uint8_t)(forms[f].bytes[0] | reg << 3));
            d.bytes.insert(d.bytes.end(), forms[f].bytes.begin() + 1, forms[f].bytes.end());
            char prefix[32] = "";
            for (uint8_t b : prefixes[p])
              snprintf(prefix + strlen(prefix), 4, "%02X ", b);
            d.text = std::string(prefix) + (reg == 6 ? "div " : "idiv ") +
                     (opcode == 0xF6 ? "byte " : "word ") + forms[f].operand;
            all.push_back(d);
          }
  };
  add(Forms16, sizeof Forms16 / sizeof Forms16[0], Prefixes16,
      sizeof Prefixes16 / sizeof Prefixes16[0]);
  add(Forms32, sizeof Forms32 / sizeof Forms32[0], Prefixes32,
      sizeof Prefixes32 / sizeof Prefixes32[0]);
  return all;
}

void Place(uint16_t offset, const std::vector<uint8_t> &bytes) {
  for (size_t i = 0; i < bytes.size(); ++i)
    Code[(uint16_t)(offset + i)] = bytes[i];
}

} // namespace

uint8_t FarPeekByte(uint16_t segment, uint16_t offset) {
  EXPECT_EQ(segment, CODE_SEGMENT) << "the code is read in the fault's segment";
  return Code[offset];
}

namespace {

TEST(DividePlace, EveryDivideIsGivenThePlaceAfterItOnEveryProcessor) {
  const uint16_t offset = 0x0BD1;
  for (const Divide &d : EveryDivide()) {
    Place(offset, d.bytes);
    uint16_t after = (uint16_t)(offset + d.bytes.size());
    EXPECT_EQ(DivideLength(CODE_SEGMENT, offset), d.bytes.size()) << d.text;
    // An 80186 or later pushes the DIV itself; the 8086 and 8088 the
    // place after it, which is kept.
    EXPECT_EQ(PlaceAfterDivide(true, CODE_SEGMENT, offset), after) << d.text;
    EXPECT_EQ(PlaceAfterDivide(false, CODE_SEGMENT, after), after) << d.text;
  }
}

TEST(DividePlace, ADivideAtTheSegmentsEndEndsPastItsWrap) {
  const std::vector<uint8_t> divide = {0x2E, 0xF7, 0x36, 0x34, 0x12}; // div word cs:[1234h]
  Place(0xFFFD, divide);
  EXPECT_EQ(DivideLength(CODE_SEGMENT, 0xFFFD), 5);
  EXPECT_EQ(PlaceAfterDivide(true, CODE_SEGMENT, 0xFFFD), 0x0002);
}

TEST(DividePlace, AFaultOnNoDivideKeepsItsPlace) {
  // The other instructions of F6h and F7h (TEST, NOT, NEG, MUL, IMUL), and
  // AAM 0, which raises the divide fault too.
  const std::vector<uint8_t> others[] = {
      {0xF7, 0x06, 0x34, 0x12, 0x01, 0x00}, {0xF6, 0xD0}, {0xF7, 0xD8},       {0xF7, 0xE3},
      {0x2E, 0xF7, 0x26, 0x34, 0x12},       {0xF6, 0xEB}, {0x67, 0xF7, 0x28}, {0xD4, 0x00},
  };
  const uint16_t offset = 0x0400;
  for (const std::vector<uint8_t> &bytes : others) {
    Place(offset, bytes);
    EXPECT_EQ(DivideLength(CODE_SEGMENT, offset), 0) << "opcode " << (int)bytes[0];
    EXPECT_EQ(PlaceAfterDivide(true, CODE_SEGMENT, offset), offset);
    EXPECT_EQ(PlaceAfterDivide(false, CODE_SEGMENT, offset), offset);
  }
}

} // namespace
