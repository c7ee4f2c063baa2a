#include "fileio/line_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fileio {

using textutil::Str255;

namespace {

constexpr unsigned char kNul = 0;
constexpr unsigned char kLineFeed = 10;
constexpr unsigned char kCarriageReturn = 13;
constexpr unsigned char kCtrlZ = 26;

// Whether F's window holds the byte at its position.
bool WindowHoldsPosition(const BufferedFile& f) {
  return f.IsOpen && f.CurPos >= f.BufStart && f.CurPos < f.BufStart + f.BufCount;
}

// The bytes ReadLine treats otherwise than as text of the line.
bool IsLineControl(unsigned char byte) {
  return byte == kNul || byte == kLineFeed || byte == kCarriageReturn || byte == kCtrlZ;
}

// How many plain text bytes (no line control byte) From starts with, at most Count.
int PlainRun(const unsigned char* from, int count) {
  int run = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: a mask of the bytes equal to any of the four control bytes.
  const __m128i nul = _mm_setzero_si128();
  const __m128i line_feed = _mm_set1_epi8(static_cast<char>(kLineFeed));
  const __m128i carriage_return = _mm_set1_epi8(static_cast<char>(kCarriageReturn));
  const __m128i ctrl_z = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  for (; run + 16 <= count; run += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + run));
    const __m128i controls = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, nul), _mm_cmpeq_epi8(bytes, line_feed)),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, carriage_return), _mm_cmpeq_epi8(bytes, ctrl_z)));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(controls));
    if (mask != 0) return run + __builtin_ctz(mask);
  }
#endif
  // Eight bytes at a time while none of them is a control byte: a byte equal to B is a zero
  // byte of the word XORed with B in every byte, and a word holds a zero byte exactly when
  // (W - 0x01..01) & ~W & 0x80..80 is not 0.
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  auto has_zero_byte = [](uint64_t w) { return ((w - kOnes) & ~w & kHighBits) != 0; };
  for (; run + 8 <= count; run += 8) {
    uint64_t word;
    std::memcpy(&word, from + run, sizeof word);
    if (has_zero_byte(word) || has_zero_byte(word ^ (kOnes * kLineFeed)) ||
        has_zero_byte(word ^ (kOnes * kCarriageReturn)) || has_zero_byte(word ^ (kOnes * kCtrlZ))) {
      break;
    }
  }
  // The control byte among the next eight, or the last bytes, one at a time.
  while (run < count && !IsLineControl(from[run])) ++run;
  return run;
}

}  // namespace

bool LineReader::Init(uint16_t buf_size) {
  File.Init(buf_size);
  if (File.Status != kStatusOk) return false;
  LastStatus = kStatusOk;
  GotLine = 0;
  after_carriage_return_ = false;
  line_cut_ = false;
  GotPiece = 0;
  return true;
}

void LineReader::Done() {
  if (File.IsOpen) File.Close();
  File.Done();
  GotLine = 0;
}

void LineReader::Open(const Str255& name) {
  File.Open(name, kOpenMode);
  LastStatus = File.Status;
  after_carriage_return_ = false;
  line_cut_ = false;
  at_file_start_ = true;
  known_size_valid_ = false;
}

void LineReader::Close() {
  File.Close();
  LastStatus = File.Status;
  known_size_valid_ = false;
}

int32_t LineReader::Size() {
  if (known_size_valid_ && File.IsOpen && File.Pos() < known_size_) return known_size_;
  known_size_ = File.Size();
  known_size_valid_ = File.Status == kStatusOk && File.IsOpen;
  return known_size_;
}

bool LineReader::NextByte(unsigned char* byte) {
  BufferedFile& f = File;
  if (WindowHoldsPosition(f)) {
    *byte = f.Buffer[f.CurPos - f.BufStart];
    ++f.CurPos;
    f.Status = kStatusOk;
    return true;
  }
  uint16_t moved = 0;
  f.ReadBlock(byte, 1, moved);
  return moved == 1;
}

void LineReader::Erase() {
  File.Erase();
  LastStatus = File.Status;
}

void LineReader::Rename(const Str255& new_name) {
  File.Rename(new_name);
  LastStatus = File.Status;
}

void LineReader::SkipByteOrderMark() {
  static constexpr unsigned char kMark[3] = {0xEF, 0xBB, 0xBF};
  if (File.Pos() != 0) return;
  for (unsigned char expected : kMark) {
    unsigned char byte = 0;
    if (!NextByte(&byte) || byte != expected) {
      // No mark: the bytes are text, read again from the start (a failed read is met again,
      // and reported, there).
      File.Seek(0);
      return;
    }
  }
}

Str255 LineReader::ReadLine() {
  Str255 line;
  GotLine = 0;
  GotPiece = line_cut_ ? 1 : 0;
  line_cut_ = false;
  bool finished = Pos() >= Size();
  if (at_file_start_) {
    at_file_start_ = false;
    if (!finished) {
      SkipByteOrderMark();
      finished = Pos() >= Size();
    }
  }
  while (!finished) {
    // The plain text bytes that the window holds from here are taken as one run.
    BufferedFile& f = File;
    if (WindowHoldsPosition(f)) {
      const unsigned char* from = f.Buffer + (f.CurPos - f.BufStart);
      const int room = Str255::kMaxLength - line.Length();
      const int available = std::min<int32_t>(room, f.BufStart + f.BufCount - f.CurPos);
      const int run = PlainRun(from, available);
      if (run > 0) {
        line.Append(std::string_view(reinterpret_cast<const char*>(from), run));
        f.CurPos += run;
        f.Status = kStatusOk;
        LastStatus = kStatusOk;
        after_carriage_return_ = false;
        GotLine = 1;
        finished = line_cut_ = line.Length() == Str255::kMaxLength;
        continue;
      }
    }
    unsigned char byte = 0;
    const bool got = NextByte(&byte);
    LastStatus = File.Status;
    if (LastStatus != kStatusOk || !got) {
      // No byte came. At the end of the file that is the end of the input; short of it the
      // file cannot be read on, and the failure is left in LastStatus for the caller. The
      // size is asked afresh: another program may have shortened the file.
      known_size_valid_ = false;
      if (LastStatus == kStatusOk && Pos() < Size()) LastStatus = kStatusReadStalled;
      break;
    }
    const bool follows_carriage_return = after_carriage_return_;
    after_carriage_return_ = byte == kCarriageReturn;
    switch (byte) {
      case kNul:
        // A 0 as the file's last byte ends the input and is not stored; elsewhere it is text.
        if (Pos() >= Size()) {
          finished = true;
          break;
        }
        [[fallthrough]];
      default:
        line.Append(byte);
        GotLine = 1;
        finished = line_cut_ = line.Length() == Str255::kMaxLength;
        break;
      case kLineFeed:
        if (!follows_carriage_return) {
          finished = true;
          GotLine = 1;
        }
        break;
      case kCtrlZ:
        break;
      case kCarriageReturn:
        finished = true;
        GotLine = 1;
        break;
    }
  }
  return line;
}

}  // namespace fileio
