// The part every floor program shares: reading the list and writing the new list (name, size,
// MM-DD-YY date, the description in pieces of at most 45 characters, each piece after the first
// on a continuation line), once to the new list and once more to standard error, as listupd's
// transcript does when no terminal is there. How a name is looked up is the caller's.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

namespace floor_list {

// The length of the next piece of Text: all of it up to 45 characters, else up to the last
// blank among its characters 26 to 45, else 25.
inline size_t PieceLength(std::string_view text) {
  constexpr size_t kWidth = 45;
  if (text.size() <= kWidth) return text.size();
  for (size_t i = kWidth; i > 25; --i) {
    if (text[i - 1] == ' ') return i;
  }
  return 25;
}

// Reads the list In and writes the new list to Out and to standard error; Find(name, st) fills
// St for a name the list gives and says whether the file is there. Returns main's status.
template <typename FindFile>
int Run(FILE* in, FILE* out, FindFile find) {
  static char err_buffer[1 << 16];
  std::setvbuf(stderr, err_buffer, _IOFBF, sizeof err_buffer);
  std::string name;
  char* line = nullptr;
  size_t capacity = 0;
  ssize_t length;
  while ((length = getline(&line, &capacity, in)) > 0) {
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) --length;
    if (length == 0) continue;
    std::string text(line, static_cast<size_t>(length));
    if (static_cast<unsigned char>(text[0]) > ' ')
      name = text.substr(0, text.find(' ')).substr(0, 12);
    struct stat st {};
    const bool found = !name.empty() && find(name, st);
    char date[16] = "00-00-80";
    if (found) std::strftime(date, sizeof date, "%m-%d-%y", std::localtime(&st.st_mtime));
    std::string_view rest = text.size() > 12 ? std::string_view(text).substr(12) : "";
    char buffer[400];
    int n = std::snprintf(buffer, sizeof buffer, "%-13s%8lld  %s  %.*s\r\n", name.c_str(),
                          found ? static_cast<long long>(st.st_size) : 0LL, date,
                          static_cast<int>(PieceLength(rest)), rest.data());
    for (;;) {
      std::fwrite(buffer, 1, static_cast<size_t>(n), out);
      std::fwrite(buffer, 1, static_cast<size_t>(n), stderr);
      rest.remove_prefix(PieceLength(rest));
      if (rest.empty()) break;
      n = std::snprintf(buffer, sizeof buffer, "%31s| %.*s\r\n", "",
                        static_cast<int>(PieceLength(rest)), rest.data());
    }
  }
  std::free(line);
  return std::fclose(out) == 0 ? 0 : 1;
}

}  // namespace floor_list
