#include "platform/rtl/system.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/dos/dos_services.h"
#include "platform/pc/machine.h"
#include "platform/rtl/text_file.h"

namespace rtl {

namespace {

constexpr int kVectorCount = 256;
constexpr int kHostStdErr = 2;

std::string program_name;
std::vector<std::string> words;  // the arguments, ParamStr(1) first
ExitProc exit_proc = nullptr;

// The interrupt vectors as they stood at start; the halt puts them all back.
std::array<pc::InterruptVector, kVectorCount> saved_vectors;
bool vectors_saved = false;

bool IsSeparator(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

void SplitCommandTail(const std::string& tail) {
  words.clear();
  size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && IsSeparator(tail[i])) i++;
    size_t start = i;
    while (i < tail.size() && !IsSeparator(tail[i])) i++;
    if (i > start) words.emplace_back(tail, start, i - start);
  }
}

void WriteHostStdErr(const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(kHostStdErr, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

void InitRuntime(int argc, char** argv) {
  program_name = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  std::string tail;
  for (int i = 1; i < argc; i++) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  SplitCommandTail(tail);

  exit_proc = nullptr;
  Input() = TextRec{};
  Output() = TextRec{};

  // Without a virtual PC there is no vector table to keep.
  vectors_saved = pc::HasCurrentMachine();
  if (vectors_saved) {
    for (int n = 0; n < kVectorCount; n++) {
      saved_vectors[n] = dos::Current().GetVector(static_cast<uint8_t>(n));
    }
  }
}

int ParamCount() {
  return static_cast<int>(words.size());
}

std::string_view ParamStr(int n) {
  if (n == 0) return program_name;
  if (n < 0 || n > ParamCount()) return {};
  return words[n - 1];
}

ExitProc GetExitProc() {
  return exit_proc;
}
void SetExitProc(ExitProc proc) {
  exit_proc = proc;
}

void Halt(uint8_t code) {
  // Each handler runs with none installed; one that chains reinstalls the handler it saved.
  while (exit_proc != nullptr) {
    ExitProc proc = exit_proc;
    exit_proc = nullptr;
    proc();
  }
  Close(Input());
  Close(Output());
  if (vectors_saved) {
    vectors_saved = false;
    for (int n = 0; n < kVectorCount; n++) {
      dos::Current().SetVector(static_cast<uint8_t>(n), saved_vectors[n]);
    }
  }
  std::exit(code);
}

void* GetMem(size_t size) {
  if (size == 0) return nullptr;
  return ::operator new(size, std::nothrow);
}

void FreeMem(void* block) {
  ::operator delete(block);
}

[[noreturn]] void RunError(uint16_t code, std::string_view what) {
  // The screen's transcript may share standard error: what it holds back goes first.
  if (pc::HasCurrentMachine()) pc::CurrentMachine().FlushDisplay();
  WriteHostStdErr("Runtime error " + std::to_string(code) + ": " + std::string(what) + "\n");
  // The error ends the run through the orderly halt, so the exit handlers still restore what
  // the program changed (the DOS break state, a list job's temporary file).
  int status = code & 0xFF;
  Halt(static_cast<uint8_t>(status != 0 ? status : 1));
}

}  // namespace rtl
