// Control lines: the fuzzer's bytes are one control line (cut into lines of at most 255
// characters, as the line reader gives them), taken apart the way the program driver takes a
// job line apart: every backspace becomes a blank, words 1 to 3 (ExtractWords) in upper case
// are the source list, the target list and the files directory, the last with a backslash at
// its end. Whatever the bytes, every field is the word of the line that it should be (a ";"
// in front of a word that follows one kept), in upper case, at most 255 characters, and the
// files directory is empty or ends in a backslash.

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "textutil/str255.h"
#include "textutil/string_util.h"

// The program's libraries, as this target uses them.
using namespace textutil;

namespace {

bool IsSeparator(unsigned char c) {
  return c == ' ' || c == '\t' || c == ';';
}

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The words of Line: runs of characters other than blank, TAB and ";"; a word directly after
// a ";" keeps that ";" in front.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t p = 0;
  for (;;) {
    while (p < line.size() && IsSeparator(line[p])) ++p;
    if (p == line.size()) return words;
    std::string word = p > 0 && line[p - 1] == ';' ? ";" : "";
    while (p < line.size() && !IsSeparator(line[p])) word += line[p++];
    words.push_back(word.substr(0, 255));
  }
}

void CheckJobLine(const std::string& control_line) {
  const auto detail = [&] { return "control line \"" + fuzz::Printable(control_line) + "\""; };
  // The driver's steps, as it takes a job line apart.
  Str255 line(control_line);
  ReplaceAll(line, "\b", " ");
  const Str255 source = UpperCase(ExtractWords(1, 1, line));
  const Str255 target = UpperCase(ExtractWords(2, 1, line));
  const Str255 files_dir = WithBackslash(UpperCase(ExtractWords(3, 1, line)));

  std::string blanked = control_line;
  for (char& c : blanked) {
    if (c == '\b') c = ' ';
  }
  FUZZ_CHECK(line.ToString() == blanked, "backspaces not blanked: " + detail());
  std::vector<std::string> words = Words(blanked);
  words.resize(std::max<size_t>(words.size(), 3));

  const Str255* fields[] = {&source, &target, &files_dir};
  for (int i = 0; i < 3; ++i) {
    const Str255& field = *fields[i];
    FUZZ_CHECK(field.Length() <= Str255::kMaxLength, detail());
    // ExtractWords keeps the word and a blank to 255 characters and drops the last character:
    // a word of 255 characters loses its last one.
    std::string expected = UpperAscii((words[i] + " ").substr(0, 255));
    expected.pop_back();
    if (i == 2 && !expected.empty() && expected.back() != '\\' && expected.size() < 255) {
      expected += '\\';
    }
    FUZZ_CHECK(field.ToString() == expected, "field " + std::to_string(i + 1) + " \"" +
                                                 fuzz::Printable(field.View()) + "\", expected \"" +
                                                 fuzz::Printable(expected) + "\"; " + detail());
  }
  FUZZ_CHECK(files_dir.Empty() || files_dir.Last() == '\\', "files directory; " + detail());

  // Words 1 to 3 asked for at once: each word followed by a blank, kept to 255 characters,
  // without the last character.
  const Str255 three = ExtractWords(1, 3, line);
  std::string joined = words[0] + " " + words[1] + " " + words[2] + " ";
  joined.resize(std::min<size_t>(joined.size(), 255) - 1);
  FUZZ_CHECK(three.ToString() == joined, "ExtractWords(1, 3) \"" + fuzz::Printable(three.View()) +
                                             "\", expected \"" + fuzz::Printable(joined) + "\"; " +
                                             detail());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (size_t start = 0; start < bytes.size(); start += 255) {
    const std::string line(bytes.substr(start, 255));
    // An empty line and a comment are skipped by the driver; they are taken apart here too,
    // since nothing a line holds may upset the word extraction.
    CheckJobLine(line);
  }
  if (bytes.empty()) CheckJobLine(std::string());
  return 0;
}
