#ifndef LISTUPD_PLATFORM_HOST_KEY_DECODER_H_
#define LISTUPD_PLATFORM_HOST_KEY_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace host {

// BIOS key words: the key's scan code in the high byte, its character in the low byte (00h
// for keys without one, such as the arrows and function keys).
namespace bios_key {
inline constexpr uint16_t kEscape = 0x011B;
inline constexpr uint16_t kBackspace = 0x0E08;
inline constexpr uint16_t kTab = 0x0F09;
inline constexpr uint16_t kShiftTab = 0x0F00;
inline constexpr uint16_t kEnter = 0x1C0D;
inline constexpr uint16_t kF1 = 0x3B00;
inline constexpr uint16_t kF10 = 0x4400;
inline constexpr uint16_t kF11 = 0x8500;
inline constexpr uint16_t kF12 = 0x8600;
inline constexpr uint16_t kHome = 0x4700;
inline constexpr uint16_t kUp = 0x4800;
inline constexpr uint16_t kPageUp = 0x4900;
inline constexpr uint16_t kLeft = 0x4B00;
inline constexpr uint16_t kRight = 0x4D00;
inline constexpr uint16_t kEnd = 0x4F00;
inline constexpr uint16_t kDown = 0x5000;
inline constexpr uint16_t kPageDown = 0x5100;
inline constexpr uint16_t kInsert = 0x5200;
inline constexpr uint16_t kDelete = 0x5300;
}  // namespace bios_key

// Turns the bytes a terminal sends for key presses into BIOS key words: characters (with
// the scan code of their key on a US keyboard), control characters, the escape sequences of
// the cursor, editing and function keys (xterm, VT220, rxvt and Linux console forms), Alt with
// a letter or digit sent as Escape and the key, and UTF-8 characters that the PC's character
// set has. Sequences it does not know are dropped whole, never passed on as characters.
class KeyDecoder {
 public:
  void Feed(const uint8_t* bytes, size_t count);
  void Feed(const std::string& bytes) {
    Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }

  // Takes the next decoded key; false when none is complete.
  bool Next(uint16_t* key);

  // Whether bytes are held that may begin a longer sequence (an Escape, a partial sequence or
  // character). A terminal sends a sequence at once; held bytes that are not completed soon
  // are a key of their own, which Flush settles.
  bool Pending() const { return !held_.empty(); }
  // Settles held bytes: a lone Escape is the Escape key, the rest is decoded as it stands.
  void Flush();

 private:
  // Decodes from the start of held_ as far as it can; false when it needs more bytes.
  bool DecodeOne(bool flushing);
  void DecodeEscape(size_t length);

  std::string held_;
  std::deque<uint16_t> keys_;
};

}  // namespace host

#endif  // LISTUPD_PLATFORM_HOST_KEY_DECODER_H_
