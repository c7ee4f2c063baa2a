// The bundled example list enlarged to 20,000 entries, converted on a pseudo-terminal of 80 by
// 25: the bytes the presenter sent against the bytes of the list's text, and the run's time
// against the same run with the console going nowhere (no terminal, the transcript discarded).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_process.h"
#include "platform/testing/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 20000;
constexpr int kColumns = 80;
constexpr int kRows = 25;

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The example list's lines repeated until it holds kEntries entry lines (a line that begins
// with a blank continues the entry above it).
std::string EnlargedList(const std::string& example) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < example.size()) {
    size_t end = example.find('\n', start);
    if (end == std::string::npos) end = example.size();
    std::string line = example.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  std::string list;
  int entries = 0;
  for (size_t i = 0; entries < kEntries; i = (i + 1) % lines.size()) {
    if (lines[i][0] != ' ') entries++;
    list += lines[i] + "\r\n";
  }
  return list;
}

}  // namespace

int main() {
  fs::path examples = EXAMPLES_DIR;
  testkit::ScratchDir scratch({.prefix = "listupd-terminal-bench-"});
  if (!scratch.ok()) {
    std::fprintf(stderr, "cannot make a scratch directory\n");
    return 1;
  }
  const fs::path& dir = scratch.path();
  fs::copy(examples / "files", dir / "files");
  std::ofstream(dir / "big.bbs", std::ios::binary)
      << EnlargedList(ReadFile(examples / "FILES.BBS"));

  const std::vector<std::string> args = {"big.bbs", "new.bbs", "files\\"};
  bench::ProcessRun nowhere = bench::RunDetached(dir.string(), args);
  bench::ProcessRun shown = bench::RunOnPty(dir.string(), args, kColumns, kRows);
  size_t text_bytes = ReadFile(dir / "new.bbs").size();
  if (nowhere.exit_status != 0 || shown.exit_status != 0) {
    std::fprintf(stderr, "listupd ended with %d and %d\n", nowhere.exit_status, shown.exit_status);
    return 1;
  }
  std::printf("list text: %zu bytes; presenter sent %zu bytes: %.3f x the text\n", text_bytes,
              shown.terminal_bytes, static_cast<double>(shown.terminal_bytes) / text_bytes);
  std::printf("run on the terminal %.3f s, console going nowhere %.3f s: %.2f x\n", shown.seconds,
              nowhere.seconds, shown.seconds / nowhere.seconds);
  return 0;
}
