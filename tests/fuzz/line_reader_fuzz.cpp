// Line reading: the fuzzer's bytes are a file on a drive held in memory, read the way the program
// reads a list or a control file (while Pos < Size, one ReadLine after another) through LineReader
// windows of several sizes. Every window size must give the same lines, those of the line rules;
// the lines joined are the bytes without CR, LF and Ctrl-Z; no line is longer than 255; the reading
// always ends.
//
// Input: one byte that picks a window size, then the file's bytes.

#include <string>
#include <vector>

#include "fileio/line_reader.h"
#include "fuzz_support.h"
#include "memory_drive.h"

// The program's libraries, as this target uses them.
using namespace textutil;
using namespace fileio;

namespace {

constexpr const char* kName = "C:\\LIST.TXT";

// Sizes of the window: one byte, sizes near a line's 255 characters, and the program's own.
constexpr uint16_t kWindowSizes[] = {1, 2, 3, 7, 64, 254, 255, 256, 1000, 8192};

void WriteFile(std::string_view bytes) {
  dos::SetCurrent(&fuzz::MemoryDrive());
  fuzz::PutFile(fuzz::MemoryDrive(), kName, bytes);
}

std::vector<fuzz::ListLine> ReadAll(uint16_t window, size_t file_size) {
  LineReader reader;
  FUZZ_CHECK(reader.Init(window), "window " + std::to_string(window));
  reader.Open(Str255(kName));
  FUZZ_CHECK(reader.LastStatus == 0, "open gave " + std::to_string(reader.LastStatus));
  FUZZ_CHECK(reader.Size() == static_cast<int32_t>(file_size), "size of the file");
  std::vector<fuzz::ListLine> lines;
  // Every call reads at least one byte, so a file of N bytes gives at most N lines.
  while (reader.Pos() < reader.Size() && reader.LastStatus == 0) {
    const int32_t before = reader.Pos();
    const Str255 line = reader.ReadLine();
    FUZZ_CHECK(reader.Pos() > before, "ReadLine at " + std::to_string(before) +
                                          " did not move on (window " + std::to_string(window) +
                                          ")");
    FUZZ_CHECK(line.Length() <= Str255::kMaxLength, "line too long");
    lines.push_back({line.ToString(), reader.GotLine != 0, reader.GotPiece != 0});
    FUZZ_CHECK(lines.size() <= file_size, "more lines than bytes");
  }
  FUZZ_CHECK(reader.LastStatus == 0, "a read failed: " + std::to_string(reader.LastStatus));
  FUZZ_CHECK(reader.Pos() == reader.Size(), "reading stopped short of the end");
  reader.Close();
  reader.Done();
  return lines;
}

std::string Describe(const std::vector<fuzz::ListLine>& lines) {
  std::string out;
  for (const auto& line : lines) {
    out += (line.got_line ? "  got  \"" : "  none \"") + fuzz::Printable(line.text) +
           (line.piece ? "\" piece\n" : "\"\n");
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const uint16_t chosen = kWindowSizes[input.Byte() % std::size(kWindowSizes)];
  const std::string_view bytes = input.Rest();
  WriteFile(bytes);

  const std::vector<fuzz::ListLine> expected = fuzz::ModelListLines(bytes);
  std::string without_line_ends;
  for (char c : bytes.substr(bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0)) {
    if (c != '\r' && c != '\n' && c != '\x1A') without_line_ends += c;
  }
  // A 0 that is the file's last byte ends the input rather than being read as a character.
  if (!without_line_ends.empty() && !bytes.empty() && bytes.back() == '\0') {
    without_line_ends.pop_back();
  }

  for (uint16_t window : {uint16_t{1}, chosen, uint16_t{8192}}) {
    const std::vector<fuzz::ListLine> lines = ReadAll(window, bytes.size());
    std::string joined;
    for (const auto& line : lines) joined += line.text;
    FUZZ_CHECK(joined == without_line_ends, "window " + std::to_string(window) + ": joined \"" +
                                                fuzz::Printable(joined) + "\"\n  bytes \"" +
                                                fuzz::Printable(bytes) + "\"");
    FUZZ_CHECK(lines == expected, "window " + std::to_string(window) + " read\n" + Describe(lines) +
                                      "expected\n" + Describe(expected));
  }
  return 0;
}
