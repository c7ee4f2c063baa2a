/*
 * Checks the decoder from outside, through Feed, Flush, Next and Pending. A table of byte strings
 * is decoded in one go, each string fed whole and then flushed, and the resulting key words are
 * compared in order. A second test keeps one decoder alive across several feeds, without a flush,
 * to show that partial input is held until its remaining bytes arrive.
 */
#include "platform/host/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host {
namespace {

// Each call has its own decoder, so bytes left over from one case cannot change the next. Without
// the flush, input such as a lone Escape stays held and gives no key.
std::vector<uint16_t> Decode(const std::string& bytes, bool flush = true) {
  KeyDecoder decoder;
  decoder.Feed(bytes);
  if (flush) decoder.Flush();
  std::vector<uint16_t> keys;
  for (uint16_t key = 0; decoder.Next(&key);) keys.push_back(key);
  return keys;
}

struct KeyCase {
  const char* label;
  // Filled from a plain literal, which ends at its first zero byte, so a case written that way
  // cannot contain 00h.
  std::string bytes;
  std::vector<uint16_t> keys;
};

TEST(KeyDecoder, TerminalBytesBecomeBiosKeys) {
  // A hex escape takes in every hex digit after it, so the Alt-digit case splits its literal:
  // "\x1b1" would not be Escape and 1. In the modified keys, 5 means 1 + 4, Ctrl, hence 7300h for
  // Left.
  const std::vector<KeyCase> cases = {
      {"letters and digits with their scan codes", "aZ1 ", {0x1E61, 0x2C5A, 0x0231, 0x3920}},
      {"punctuation",
       "-=;,./`\\",
       {0x0C2D, 0x0D3D, 0x273B, 0x332C, 0x342E, 0x352F, 0x2960, 0x2B5C}},
      {"Enter, Tab, Backspace as DEL and as BS", "\r\t\x7f\b", {0x1C0D, 0x0F09, 0x0E08, 0x0E08}},
      {"control letters", "\x01\x1a\x0a", {0x1E01, 0x2C1A, 0x240A}},
      {"a lone Escape", "\x1b", {0x011B}},
      {"two Escapes", "\x1b\x1b", {0x011B, 0x011B}},
      {"arrows, CSI form",
       "\x1b[A\x1b[B\x1b[C\x1b[D",
       {bios_key::kUp, bios_key::kDown, bios_key::kRight, bios_key::kLeft}},
      {"arrows, SS3 form", "\x1bOA\x1bOD", {bios_key::kUp, bios_key::kLeft}},
      {"Home and End in every form",
       "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
       {bios_key::kHome, bios_key::kEnd, bios_key::kHome, bios_key::kEnd, bios_key::kHome,
        bios_key::kEnd, bios_key::kHome, bios_key::kEnd}},
      {"Insert, Delete, Page Up, Page Down",
       "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       {bios_key::kInsert, bios_key::kDelete, bios_key::kPageUp, bios_key::kPageDown}},
      {"F1-F4, SS3 form", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
      {"F1-F5, VT220 form",
       "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
       {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00}},
      {"F6-F12",
       "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       {0x4000, 0x4100, 0x4200, 0x4300, 0x4400, bios_key::kF11, bios_key::kF12}},
      {"F1-F5, Linux console form", "\x1b[[A\x1b[[E", {0x3B00, 0x3F00}},
      {"modified keys",
       "\x1b[1;5D\x1b[1;5C\x1b[5;5~\x1b[1;2P\x1b[15;3~\x1b[24;5~\x1b[1;2A",
       {0x7300, 0x7400, 0x8400, 0x5400, 0x6C00, 0x8A00, bios_key::kUp}},
      {"Shift-Tab", "\x1b[Z", {bios_key::kShiftTab}},
      {"keypad Enter and digits in application mode",
       "\x1bOM\x1bOp\x1bOy",
       {bios_key::kEnter, 0x0B30, 0x0A39}},
      {"Alt with a letter and a digit",
       "\x1bx\x1b"
       "1\x1b"
       "0",
       {0x2D00, 0x7800, 0x8100}},
      {"Escape before a key Alt does not combine with", "\x1b!", {0x011B, 0x0221}},
      {"unknown and private sequences dropped whole",
       "\x1b[99~a\x1b[?1;2cb\x1b[1 qc",
       {0x1E61, 0x3062, 0x2E63}},
      {"a broken sequence dropped, what follows kept", "\x1b[1\rx", {0x1C0D, 0x2D78}},
      {"UTF-8 characters of the PC's set", "é£│■", {0x0082, 0x009C, 0x00B3, 0x00FE}},
      {"UTF-8 characters outside it dropped", "€x", {0x2D78}},
      {"a stray continuation byte dropped", "\x80y", {0x1579}},
      {"Escape and [ with nothing after settle as two keys", "\x1b[", {0x011B, 0x1A5B}},
  };
  for (const KeyCase& c : cases) {
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch; the label tells
    // which one failed.
    EXPECT_EQ(Decode(c.bytes), c.keys) << c.label;
  }
}

TEST(KeyDecoder, SequencesSplitAcrossReadsWaitForTheirRest) {
  KeyDecoder decoder;
  uint16_t key = 0;
  decoder.Feed(std::string("\x1b"));
  EXPECT_TRUE(decoder.Pending());
  EXPECT_FALSE(decoder.Next(&key));
  decoder.Feed(std::string("[1"));
  EXPECT_FALSE(decoder.Next(&key));
  // Completes ESC [ 15 ~, whose number picks entry 15 - 11 = 4, F5. C3h opens a two-byte character
  // and stays held.
  decoder.Feed(std::string("5~\xc3"));
  ASSERT_TRUE(decoder.Next(&key));
  EXPECT_EQ(key, 0x3F00);
  EXPECT_TRUE(decoder.Pending());  // half of a UTF-8 character
  // C3h gives the bits 03h and A9h gives 29h: (03h << 6) | 29h = E9h, é, which is 82h in the PC's
  // set.
  decoder.Feed(std::string("\xa9"));
  ASSERT_TRUE(decoder.Next(&key));
  EXPECT_EQ(key, 0x0082);
  EXPECT_FALSE(decoder.Pending());
}

}  // namespace
}  // namespace host
