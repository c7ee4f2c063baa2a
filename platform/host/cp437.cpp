#include "platform/host/cp437.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host {
namespace {

// Glyphs by character code. 00h is shown as a blank, FFh as a no-break space.
constexpr std::array<char32_t, 256> kGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00h
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08h
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10h
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18h
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20h
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28h
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30h
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38h
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40h
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48h
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50h
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58h
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60h
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68h
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70h
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78h
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88h
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98h
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8h
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8h
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8h
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8h
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8h
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8h
};

// The nearest ASCII character of every glyph that is not ASCII itself: 00h-1Fh, then 80h-FFh
// (7Fh, the house, is "^").
constexpr char kNearestLow[] = " oo*****#o#oodd*><|!PS-|^v><L-^v";
constexpr char kNearestHigh[] =
    "Cueaaaac"
    "eeeiiiAA"
    "EaAooouu"
    "yOUcLYPf"
    "aiounNao"
    "?--?"
    "?!<>"
    "###|++++"
    "++|+++++"
    "++++-+++"
    "+++++=++"
    "++++++++"
    "+++#####"
    "aBGpSsut"
    "FOOd8fen"
    "=+><||/~"
    "o..vn2# ";
static_assert(sizeof kNearestLow == 33 && sizeof kNearestHigh == 129);

// The bytes of every glyph as the screen shows it, encoded once: a frame appends them
// character by character. At most four bytes each.
struct GlyphTable {
  std::array<char, 256 * 4> bytes{};
  std::array<uint8_t, 256> length{};

  GlyphTable() {
    for (int c = 0; c < 256; ++c) {
      std::string encoded;
      AppendUtf8(kGlyphs[c], encoded);
      Set(c, encoded);
    }
  }
  void Set(int c, std::string_view shown) {
    std::copy(shown.begin(), shown.end(), bytes.begin() + c * 4);
    length[c] = static_cast<uint8_t>(shown.size());
  }
};

// The UTF-8 forms, which never change, and the table the screen uses (the same unless
// UseGlyphCharset chose another character set).
const GlyphTable& Utf8Table() {
  static const GlyphTable table;
  return table;
}

GlyphTable& ShownTable() {
  static GlyphTable table;
  return table;
}

const GlyphTable& Table() {
  return ShownTable();
}

// Whether Bytes, the glyph converted to another character set, may stand for it on the
// screen: one to four bytes, none a control byte, and a single byte not one of the 8-bit
// controls 80h-9Fh (which a terminal in an 8-bit set may take as control sequences).
bool ShowableConversion(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > 4) return false;
  for (char b : bytes) {
    const auto byte = static_cast<unsigned char>(b);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  const auto first = static_cast<unsigned char>(bytes[0]);
  return !(bytes.size() == 1 && first >= 0x80 && first <= 0x9F);
}

bool IsUtf8Name(std::string_view charset) {
  std::string plain;
  for (char c : charset) {
    if (c != '-' && c != '_')
      plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return plain.empty() || plain == "utf8";
}

}  // namespace

char NearestAscii(uint8_t character) {
  if (character < 0x20) return kNearestLow[character];
  if (character == 0x7F) return '^';
  if (character >= 0x80) return kNearestHigh[character - 0x80];
  return static_cast<char>(character);
}

std::string_view Cp437Shown(uint8_t character) {
  const GlyphTable& table = ShownTable();
  return std::string_view(table.bytes.data() + character * 4, table.length[character]);
}

bool UseGlyphCharset(std::string_view charset) {
  GlyphTable& shown = ShownTable();
  shown = Utf8Table();
  if (IsUtf8Name(charset)) return true;
  const std::string name(charset);
  iconv_t convert = iconv_open(name.c_str(), "UTF-8");
  for (int c = 0; c < 256; ++c) {
    if (c >= 0x20 && c < 0x7F) continue;  // ASCII stands for itself in every set used here
    const std::string_view utf8 = Cp437Utf8(static_cast<uint8_t>(c));
    char out[16];
    bool converted = false;
    if (convert != reinterpret_cast<iconv_t>(-1)) {
      iconv(convert, nullptr, nullptr, nullptr, nullptr);
      char* in_at = const_cast<char*>(utf8.data());
      size_t in_left = utf8.size();
      char* out_at = out;
      size_t out_left = sizeof out;
      converted = iconv(convert, &in_at, &in_left, &out_at, &out_left) != static_cast<size_t>(-1) &&
                  in_left == 0 &&
                  iconv(convert, nullptr, nullptr, &out_at, &out_left) != static_cast<size_t>(-1) &&
                  ShowableConversion(std::string_view(out, static_cast<size_t>(out_at - out)));
      if (converted) shown.Set(c, std::string_view(out, static_cast<size_t>(out_at - out)));
    }
    if (!converted) {
      const char nearest = NearestAscii(static_cast<uint8_t>(c));
      shown.Set(c, std::string_view(&nearest, 1));
    }
  }
  if (convert == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(convert);
  return true;
}

char32_t Cp437Glyph(uint8_t character) {
  return kGlyphs[character];
}

std::string_view Cp437Utf8(uint8_t character) {
  const GlyphTable& table = Utf8Table();
  return std::string_view(table.bytes.data() + character * 4, table.length[character]);
}

#if defined(__SSE2__)
// The characters of the sixteen cells at cells packed into sixteen bytes at to, and whether all
// of them are printable ASCII, which stands for itself: the even bytes of the 32 are packed into
// 16 and tested as signed bytes, among which 20h-7Eh are the ones above 1Fh and below 7Fh.
inline bool PackPrintableCells(const uint8_t* cells, char* to) {
  const __m128i low_bytes = _mm_set1_epi16(0x00FF);
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells));
  const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + 16));
  const __m128i chars =
      _mm_packus_epi16(_mm_and_si128(first, low_bytes), _mm_and_si128(second, low_bytes));
  const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(chars, _mm_set1_epi8(0x1F)),
                                          _mm_cmplt_epi8(chars, _mm_set1_epi8(0x7F)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), chars);
  return _mm_movemask_epi8(printable) == 0xFFFF;
}
#endif

void AppendCellGlyphs(const uint8_t* cells, int count, std::string& out) {
  if (count <= 0) return;
#if defined(__SSE2__)
  if (count <= 256) {
    // The characters packed sixteen at a time into a buffer of their own while they are all
    // printable ASCII: a row of such cells (a list's line) is then appended in one piece.
    // The last sixteen cells are taken as a block that may overlap the one before it.
    char packed[256];
    bool plain = count >= 16;
    for (int i = 0; plain && i < count; i += 16) {
      const int at = std::min(i, count - 16);
      plain = PackPrintableCells(cells + at * 2, packed + at);
    }
    if (plain) {
      out.append(packed, static_cast<size_t>(count));
      return;
    }
  }
#endif
  const GlyphTable& table = Table();
  // Room for the longest glyphs (four bytes, in some character sets), so that every glyph's
  // four bytes in the table can be copied whole; what is not used is cut off at the end.
  const size_t start = out.size();
  out.resize(start + static_cast<size_t>(count) * 4);
  char* const begin = out.data() + start;
  char* end = begin;
  int i = 0;
  while (i < count) {
#if defined(__SSE2__)
    // Sixteen cells at a time while all sixteen hold printable ASCII characters. The bytes
    // stored for a block that is not all printable are written over by the cells' glyphs below.
    for (; i + 16 <= count && PackPrintableCells(cells + i * 2, end); i += 16) end += 16;
#endif
    // Four cells at a time likewise: the characters are the even bytes of the eight, each
    // tested in its 16-bit lane.
    constexpr uint64_t kCharacters = 0x00FF00FF00FF00FFULL;
    constexpr uint64_t kCarries = 0x0100010001000100ULL;
    for (; i + 4 <= count; i += 4) {
      uint64_t eight;
      std::memcpy(&eight, cells + i * 2, sizeof eight);
      if constexpr (std::endian::native != std::endian::little) eight = __builtin_bswap64(eight);
      const uint64_t chars = eight & kCharacters;
      // A lane of 20h or more carries into its bit 8 when E0h is added; one of 7Eh or less
      // does not when 81h is.
      if (((chars + 0x00E000E000E000E0ULL) & kCarries) != kCarries ||
          ((chars + 0x0081008100810081ULL) & kCarries) != 0) {
        break;
      }
      end[0] = static_cast<char>(chars);
      end[1] = static_cast<char>(chars >> 16);
      end[2] = static_cast<char>(chars >> 32);
      end[3] = static_cast<char>(chars >> 48);
      end += 4;
    }
    // The four cells that stopped the stretch (or the last few), one by one; then the
    // stretches go on after them.
    const int stop = std::min(count, i + 4);
    for (; i < stop; ++i) {
      const uint8_t c = cells[i * 2];
      if (c >= 0x20 && c < 0x7F) {
        *end++ = static_cast<char>(c);
      } else {
        std::memcpy(end, table.bytes.data() + c * 4, 4);
        end += table.length[c];
      }
    }
  }
  out.resize(start + static_cast<size_t>(end - begin));
}

void AppendUtf8(char32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x110000) {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool Cp437FromGlyph(char32_t code, uint8_t* character) {
  // 00h shares its glyph with the blank; the blank is the character that is meant.
  for (int c = 1; c < 256; ++c) {
    if (kGlyphs[c] == code) {
      *character = static_cast<uint8_t>(c);
      return true;
    }
  }
  return false;
}

}  // namespace host
