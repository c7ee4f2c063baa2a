#ifndef LISTUPD_TEXTUTIL_STR255_H_
#define LISTUPD_TEXTUTIL_STR255_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace textutil {

// A counted string of at most 255 bytes, held in place (no heap). Positions count from 1.
// Every step that joins or inserts text keeps only the first 255 bytes; taking or deleting
// beyond the end takes or deletes only what exists. Bytes are bytes: code page 437 text,
// including 0 and values above 127, passes through untouched.
class Str255 {
 public:
  static constexpr int kMaxLength = 255;

  Str255() = default;
  // Copies move the text only: the bytes past its end are never read.
  Str255(const Str255& other) : length_(other.length_) {
    __builtin_memcpy(chars_, other.chars_, length_);
  }
  Str255& operator=(const Str255& other) {
    if (this != &other) {
      length_ = other.length_;
      __builtin_memcpy(chars_, other.chars_, length_);
    }
    return *this;
  }
  Str255(std::string_view text) { Assign(text); }               // NOLINT: implicit by design
  Str255(const char* text) : Str255(std::string_view(text)) {}  // NOLINT
  // A text of Count copies of Ch (Count is cut to 255).
  static Str255 Repeat(unsigned char ch, int count);

  int Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  const char* Data() const { return reinterpret_cast<const char*>(chars_); }
  std::string_view View() const { return std::string_view(Data(), length_); }
  std::string ToString() const { return std::string(View()); }

  // The character at Pos (1-based); 0 when Pos lies outside the text.
  unsigned char At(int pos) const { return pos >= 1 && pos <= length_ ? chars_[pos - 1] : 0; }
  // Overwrites the character at Pos; positions outside the text are ignored.
  void Set(int pos, unsigned char ch) {
    if (pos >= 1 && pos <= length_) chars_[pos - 1] = ch;
  }
  unsigned char First() const { return At(1); }
  unsigned char Last() const { return At(length_); }

  void Clear() { length_ = 0; }
  void Assign(std::string_view text) {
    const size_t n = text.size() < size_t{kMaxLength} ? text.size() : size_t{kMaxLength};
    // Text may be a piece of this string's own storage.
    if (n > 0) __builtin_memmove(chars_, text.data(), n);
    length_ = static_cast<uint8_t>(n);
  }
  // Keeps the first N characters (N beyond the length changes nothing; negative empties).
  void Truncate(int n);
  // Joining is done in line: building a list line joins a few short texts per line.
  void Append(std::string_view text) {
    const size_t room = static_cast<size_t>(kMaxLength - length_);
    const size_t n = text.size() < room ? text.size() : room;
    // Text may be a piece of this string's own storage.
    if (n > 0) __builtin_memmove(chars_ + length_, text.data(), n);
    length_ = static_cast<uint8_t>(length_ + n);
  }
  void Append(const Str255& text) { Append(text.View()); }
  void Append(unsigned char ch) {
    if (length_ < kMaxLength) chars_[length_++] = ch;
  }
  // Inserts Text before position Pos (Pos past the end appends); the result keeps 255.
  void Insert(std::string_view text, int pos);
  // Deletes Count characters from Pos; only what exists is deleted.
  void Delete(int pos, int count);
  // Count characters from Pos; only what exists is taken.
  Str255 Copy(int pos, int count) const;
  // Position of the first occurrence of Needle, 0 when there is none (an empty Needle never
  // occurs). The search starts at From.
  int Pos(std::string_view needle, int from = 1) const;

  // The text as a zero-terminated string of at most Max_chars characters, for DOS services.
  template <size_t N>
  void CopyZ(char (&out)[N], int max_chars = N - 1) const {
    int n = length_ < max_chars ? length_ : max_chars;
    if (n > static_cast<int>(N) - 1) n = static_cast<int>(N) - 1;
    for (int i = 0; i < n; ++i) out[i] = static_cast<char>(chars_[i]);
    out[n] = '\0';
  }

  friend bool operator==(const Str255& a, const Str255& b) { return a.View() == b.View(); }
  friend Str255 operator+(Str255 a, const Str255& b) {
    a.Append(b);
    return a;
  }

 private:
  uint8_t length_ = 0;
  // Only the first length_ bytes are the text; the rest is never read.
  unsigned char chars_[kMaxLength];
};

// A text as DOS takes a name: zero-terminated and whole, for as long as the object lives.
struct ZString {
  explicit ZString(const Str255& text) { text.CopyZ(z); }
  char z[Str255::kMaxLength + 1];
};

}  // namespace textutil

#endif  // LISTUPD_TEXTUTIL_STR255_H_
