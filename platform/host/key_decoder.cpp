#include "platform/host/key_decoder.h"

#include <array>
#include <vector>

#include "platform/host/cp437.h"

namespace host {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kDel = 0x7F;

// The scan code of the US-keyboard key that types each character 20h-7Eh.
constexpr std::array<uint8_t, 95> kCharacterScan = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //   ! " # $ % & '
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0 1 2 3 4 5 6 7
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 8 9 : ; < = > ?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ A B C D E F G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // H I J K L M N O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // P Q R S T U V W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // ` a b c d e f g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // h i j k l m n o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // p q r s t u v w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // x y z { | } ~
};

uint16_t Word(uint8_t scan, uint8_t character) {
  return static_cast<uint16_t>((scan << 8) | character);
}

// The key word of a character or control character the terminal sent as itself.
uint16_t CharacterKey(uint8_t c) {
  switch (c) {
    case 0x00:
      return 0x0300;  // Ctrl-@
    case 0x08:
      return bios_key::kBackspace;
    case 0x09:
      return bios_key::kTab;
    case 0x0A:
      return 0x240A;  // Ctrl-J
    case 0x0D:
      return bios_key::kEnter;
    case 0x1B:
      return bios_key::kEscape;
    case 0x1C:
      return 0x2B1C;
    case 0x1D:
      return 0x1B1D;
    case 0x1E:
      return 0x071E;
    case 0x1F:
      return 0x0C1F;
    case kDel:
      return bios_key::kBackspace;  // what most terminals send for Backspace
    default:
      break;
  }
  if (c < 0x20) return Word(kCharacterScan['A' - 0x20 + c - 1], c);  // Ctrl-A to Ctrl-Z
  return Word(kCharacterScan[c - 0x20], c);
}

// Alt with a letter or digit, which terminals send as Escape and the key; 0 for others.
uint16_t AltKey(uint8_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return Word(kCharacterScan[c - 0x20], 0);
  if (c >= '1' && c <= '9') return Word(static_cast<uint8_t>(0x78 + c - '1'), 0);
  if (c == '0') return 0x8100;
  return 0;
}

// A key without a character and its words with Shift, Ctrl and Alt held.
struct KeyWords {
  uint16_t plain, shift, ctrl, alt;
};

constexpr KeyWords kFunctionKeys[12] = {
    {0x3B00, 0x5400, 0x5E00, 0x6800}, {0x3C00, 0x5500, 0x5F00, 0x6900},
    {0x3D00, 0x5600, 0x6000, 0x6A00}, {0x3E00, 0x5700, 0x6100, 0x6B00},
    {0x3F00, 0x5800, 0x6200, 0x6C00}, {0x4000, 0x5900, 0x6300, 0x6D00},
    {0x4100, 0x5A00, 0x6400, 0x6E00}, {0x4200, 0x5B00, 0x6500, 0x6F00},
    {0x4300, 0x5C00, 0x6600, 0x7000}, {0x4400, 0x5D00, 0x6700, 0x7100},
    {0x8500, 0x8700, 0x8900, 0x8B00}, {0x8600, 0x8800, 0x8A00, 0x8C00},
};
constexpr KeyWords kUp = {0x4800, 0x4800, 0x8D00, 0x9800};
constexpr KeyWords kDown = {0x5000, 0x5000, 0x9100, 0xA000};
constexpr KeyWords kRight = {0x4D00, 0x4D00, 0x7400, 0x9D00};
constexpr KeyWords kLeft = {0x4B00, 0x4B00, 0x7300, 0x9B00};
constexpr KeyWords kHome = {0x4700, 0x4700, 0x7700, 0x9700};
constexpr KeyWords kEnd = {0x4F00, 0x4F00, 0x7500, 0x9F00};
constexpr KeyWords kPageUp = {0x4900, 0x4900, 0x8400, 0x9900};
constexpr KeyWords kPageDown = {0x5100, 0x5100, 0x7600, 0xA100};
constexpr KeyWords kInsert = {0x5200, 0x5200, 0x9200, 0xA200};
constexpr KeyWords kDelete = {0x5300, 0x5300, 0x9300, 0xA300};

// Modifier is the xterm form: 1 + (1 Shift, 2 Alt, 4 Ctrl).
uint16_t WithModifier(const KeyWords& key, int modifier) {
  const int held = modifier > 1 ? modifier - 1 : 0;
  if (held & 4) return key.ctrl;
  if (held & 2) return key.alt;
  if (held & 1) return key.shift;
  return key.plain;
}

// The key named by the final character of a cursor-key or SS3 sequence; null when none.
const KeyWords* KeyOfFinal(char final) {
  switch (final) {
    case 'A':
      return &kUp;
    case 'B':
      return &kDown;
    case 'C':
      return &kRight;
    case 'D':
      return &kLeft;
    case 'H':
      return &kHome;
    case 'F':
      return &kEnd;
    case 'P':
      return &kFunctionKeys[0];
    case 'Q':
      return &kFunctionKeys[1];
    case 'R':
      return &kFunctionKeys[2];
    case 'S':
      return &kFunctionKeys[3];
    default:
      return nullptr;
  }
}

// The key of a VT220-style sequence ESC [ n ~; null when none.
const KeyWords* KeyOfNumber(int number) {
  switch (number) {
    case 1:
    case 7:
      return &kHome;
    case 2:
      return &kInsert;
    case 3:
      return &kDelete;
    case 4:
    case 8:
      return &kEnd;
    case 5:
      return &kPageUp;
    case 6:
      return &kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return &kFunctionKeys[number - 11];
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return &kFunctionKeys[number - 12];
    case 23:
    case 24:
      return &kFunctionKeys[number - 13];
    default:
      return nullptr;
  }
}

// The numbers of a parameter string such as "1;5" (an empty number counts as 1).
std::vector<int> Parameters(const std::string& text) {
  std::vector<int> numbers(1, 0);
  bool empty = true;
  for (char c : text) {
    if (c == ';') {
      if (empty) numbers.back() = 1;
      numbers.push_back(0);
      empty = true;
    } else if (c >= '0' && c <= '9') {
      numbers.back() = numbers.back() * 10 + (c - '0');
      if (numbers.back() > 1000) numbers.back() = 1000;
      empty = false;
    }
  }
  if (empty) numbers.back() = 1;
  return numbers;
}

// The number of bytes of a UTF-8 character that begins with Lead; 0 when Lead begins none.
size_t Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

void KeyDecoder::Feed(const uint8_t* bytes, size_t count) {
  held_.append(reinterpret_cast<const char*>(bytes), count);
  while (!held_.empty() && DecodeOne(false)) {
  }
}

bool KeyDecoder::Next(uint16_t* key) {
  if (keys_.empty()) return false;
  *key = keys_.front();
  keys_.pop_front();
  return true;
}

void KeyDecoder::Flush() {
  while (!held_.empty()) DecodeOne(true);
}

bool KeyDecoder::DecodeOne(bool flushing) {
  const uint8_t first = static_cast<uint8_t>(held_[0]);
  if (first >= 0x80) {
    const size_t length = Utf8Length(first);
    if (length == 0) {
      held_.erase(0, 1);
      return true;
    }
    char32_t code = first & (0xFF >> (length + 1));
    for (size_t i = 1; i < length; ++i) {
      if (i >= held_.size()) {
        if (!flushing) return false;
        held_.clear();  // a character cut short is dropped
        return true;
      }
      const uint8_t next = static_cast<uint8_t>(held_[i]);
      if ((next & 0xC0) != 0x80) {
        held_.erase(0, i);  // not a character after all: drop what began it
        return true;
      }
      code = (code << 6) | (next & 0x3F);
    }
    held_.erase(0, length);
    uint8_t character = 0;
    if (Cp437FromGlyph(code, &character)) keys_.push_back(character);
    return true;
  }
  if (first != kEsc) {
    keys_.push_back(CharacterKey(first));
    held_.erase(0, 1);
    return true;
  }
  if (held_.size() == 1) {
    if (!flushing) return false;
    keys_.push_back(bios_key::kEscape);
    held_.clear();
    return true;
  }
  const uint8_t second = static_cast<uint8_t>(held_[1]);
  if (second == '[' || second == 'O') {
    // A control sequence: ESC [ parameters intermediates final, ESC [ [ letter (Linux
    // console function keys), or ESC O letter.
    size_t end = 2;  // where the final character stands
    if (second == '[') {
      if (held_.size() > 2 && held_[2] == '[') {
        end = 3;
      } else {
        while (end < held_.size() && held_[end] >= 0x20 && held_[end] <= 0x3F) ++end;
      }
    }
    if (end >= held_.size()) {
      if (!flushing) return false;
      if (held_.size() == 2) {
        const uint16_t alt = AltKey(second);
        keys_.push_back(alt != 0 ? alt : bios_key::kEscape);
        held_.erase(0, alt != 0 ? 2 : 1);
      } else {
        held_.clear();  // a sequence cut short is dropped
      }
      return true;
    }
    const uint8_t final = static_cast<uint8_t>(held_[end]);
    if (final < 0x40 || final > 0x7E) {
      held_.erase(0, end);  // a broken sequence: drop it and go on with what follows
      return true;
    }
    DecodeEscape(end + 1);
    held_.erase(0, end + 1);
    return true;
  }
  // Escape and one more key: Alt with a letter or digit, otherwise the two keys.
  const uint16_t alt = AltKey(second);
  if (alt != 0) {
    keys_.push_back(alt);
    held_.erase(0, 2);
  } else {
    keys_.push_back(bios_key::kEscape);
    held_.erase(0, 1);
  }
  return true;
}

void KeyDecoder::DecodeEscape(size_t length) {
  const char kind = held_[1];
  const char final = held_[length - 1];
  if (kind == 'O') {
    if (final == 'M') {
      keys_.push_back(bios_key::kEnter);
    } else if (final >= 'j' && final <= 'y') {
      keys_.push_back(CharacterKey(static_cast<uint8_t>("*+,-./0123456789"[final - 'j'])));
    } else if (const KeyWords* key = KeyOfFinal(final)) {
      keys_.push_back(key->plain);
    }
    return;
  }
  if (length == 4 && held_[2] == '[') {
    if (final >= 'A' && final <= 'E') keys_.push_back(kFunctionKeys[final - 'A'].plain);
    return;
  }
  const std::string parameters = held_.substr(2, length - 3);
  if (!parameters.empty() && parameters[0] >= 0x3C && parameters[0] <= 0x3F) return;  // private
  for (char c : parameters) {
    if (c >= 0x20 && c <= 0x2F) return;  // sequences with intermediates name no key
  }
  const std::vector<int> numbers = Parameters(parameters);
  const int modifier = numbers.size() > 1 ? numbers[1] : 1;
  if (final == '~') {
    if (const KeyWords* key = KeyOfNumber(numbers[0])) {
      keys_.push_back(WithModifier(*key, modifier));
    }
  } else if (final == 'Z') {
    keys_.push_back(bios_key::kShiftTab);
  } else if (const KeyWords* key = KeyOfFinal(final)) {
    keys_.push_back(WithModifier(*key, modifier));
  }
}

}  // namespace host
