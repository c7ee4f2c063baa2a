#ifndef LISTUPD_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define LISTUPD_TESTS_FUZZ_FUZZ_SUPPORT_H_

// Helpers shared by the fuzz targets: a property check that ends the run as a crash (so that
// libFuzzer keeps the input as a reproducer), a reader of the fuzzer's bytes, and the line
// rules of a list, written out independently of the line reader so that the targets can hold
// it to them.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fuzz {

// Text with every byte outside printable ASCII written as \xNN, for failure messages.
inline std::string Printable(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

[[noreturn]] inline void Fail(const char* property, const char* file, int line,
                              const std::string& detail) {
  std::fprintf(stderr, "\n*** property failed at %s:%d: %s\n%s\n", file, line, property,
               detail.c_str());
  std::fflush(stderr);
  abort();
}

}  // namespace fuzz

// Checks a property of the code under test; a failure aborts, which libFuzzer reports as a
// crash and keeps the input for.
#define FUZZ_CHECK(condition, detail)                                         \
  do {                                                                        \
    if (!(condition)) ::fuzz::Fail(#condition, __FILE__, __LINE__, (detail)); \
  } while (0)

namespace fuzz {

// The fuzzer's bytes, taken from the front; past the end every byte reads as 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Empty() const { return size_ == 0; }
  size_t Size() const { return size_; }
  uint8_t Byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  // A value from Low to High, both included, from one byte.
  int Range(int low, int high) { return low + Byte() % (high - low + 1); }
  std::string_view Take(size_t n) {
    if (n > size_) n = size_;
    std::string_view taken(reinterpret_cast<const char*>(data_), n);
    data_ += n;
    size_ -= n;
    return taken;
  }
  std::string_view Rest() { return Take(size_); }

 private:
  const uint8_t* data_;
  size_t size_;
};

// One ReadLine of a list: the line and whether it held a line (an empty one included).
struct ListLine {
  std::string text;
  bool got_line = false;
  bool piece = false;  // a further piece of a line longer than 255 characters
  friend bool operator==(const ListLine&, const ListLine&) = default;
};

// Whether Byte ends a run of plain text in a list: CR, LF, Ctrl-Z and 0.
inline bool IsLineControl(char byte) {
  return byte == '\r' || byte == '\n' || byte == '\x1A' || byte == '\0';
}

// The lines that reading Bytes gives, one entry per ReadLine while the position is short of the
// end. A carriage return ends a line; a line feed ends one unless the byte before it was a
// carriage return; Ctrl-Z is dropped wherever it stands; a line is complete at 255
// characters, and the line after it is a further piece; a 0 that is the last byte of the file
// ends the input and is not kept, any other 0 is a character. A UTF-8 byte-order mark as the
// file's first three bytes is skipped. The lines go to the front of Lines, whose entries keep
// their room from one call to the next; the number of lines comes back.
inline size_t ModelListLines(std::string_view bytes, std::vector<ListLine>& lines) {
  constexpr size_t kMaxLine = 255;
  size_t count = 0;
  size_t pos = 0;
  const size_t mark = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  bool after_carriage_return = false;
  bool cut = false;
  while (pos < bytes.size()) {
    if (count == lines.size()) lines.emplace_back().text.reserve(kMaxLine);
    ListLine& line = lines[count++];
    line.text.clear();
    line.got_line = false;
    line.piece = cut;
    cut = false;
    if (pos == 0) {
      pos = mark;
      if (pos == bytes.size()) break;
    }
    bool finished = false;
    while (!finished && pos < bytes.size()) {
      const unsigned char byte = static_cast<unsigned char>(bytes[pos++]);
      const bool follows_carriage_return = after_carriage_return;
      after_carriage_return = byte == '\r';
      if (byte == '\r') {
        finished = line.got_line = true;
      } else if (byte == '\n') {
        if (!follows_carriage_return) finished = line.got_line = true;
      } else if (byte == 0x1A) {
        // dropped
      } else if (byte == 0 && pos == bytes.size()) {
        finished = true;
      } else {
        // The byte and the plain text bytes after it, up to the line's 255 characters.
        const size_t start = pos - 1;
        const size_t room = kMaxLine - line.text.size();
        size_t end = start + 1;
        while (end < bytes.size() && end - start < room && !IsLineControl(bytes[end])) ++end;
        line.text.append(bytes.substr(start, end - start));
        pos = end;
        line.got_line = true;
        finished = cut = line.text.size() == kMaxLine;
      }
    }
  }
  return count;
}

// The same lines, as a vector of their own.
inline std::vector<ListLine> ModelListLines(std::string_view bytes) {
  std::vector<ListLine> lines;
  lines.resize(ModelListLines(bytes, lines));
  return lines;
}

}  // namespace fuzz

#endif  // LISTUPD_TESTS_FUZZ_FUZZ_SUPPORT_H_
