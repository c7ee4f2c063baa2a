// floor: the least work a run over a list can do, to measure listupd against. It reads the list,
// makes one stat per entry by the name exactly as written, writes the new list (name, size,
// MM-DD-YY date, the description in pieces of at most 45 characters, each piece after the first
// on a continuation line) and writes it once more to standard error, as listupd's transcript
// does when no terminal is there.
//
//   floor LIST NEWLIST FILESDIR
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

// The length of the next piece of Text: all of it up to 45 characters, else up to the last
// blank among its characters 26 to 45, else 25.
size_t PieceLength(std::string_view text) {
  constexpr size_t kWidth = 45;
  if (text.size() <= kWidth) return text.size();
  for (size_t i = kWidth; i > 25; --i) {
    if (text[i - 1] == ' ') return i;
  }
  return 25;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: floor LIST NEWLIST FILESDIR\n");
    return 2;
  }
  FILE* in = std::fopen(argv[1], "rb");
  FILE* out = std::fopen(argv[2], "wb");
  if (in == nullptr || out == nullptr) return 1;
  static char err_buffer[1 << 16];
  std::setvbuf(stderr, err_buffer, _IOFBF, sizeof err_buffer);
  const std::string dir = std::string(argv[3]) + "/";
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
    const bool found = !name.empty() && stat((dir + name).c_str(), &st) == 0;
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
  return std::fclose(out) == 0 ? 0 : 1;
}
