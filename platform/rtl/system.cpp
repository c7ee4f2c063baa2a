#include "platform/rtl/system.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <system_error>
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

// The run-time error of an exhausted heap, and the memory set aside at start for a run that
// exhausts it: one part lets the allocation that found none succeed after all, so that the run
// reaches CheckHeap; the other is given back when the run ends, for what the end itself
// allocates (the exit handlers, the screen's last frame, the report).
constexpr uint16_t kHeapOverflow = 203;
constexpr size_t kHeapReserveBytes = 256 * 1024;
char* heap_reserve = nullptr;
char* end_reserve = nullptr;
std::atomic<bool> heap_overflow_pending{false};
std::atomic<bool> heap_ending{false};

void GiveBack(char** reserve) {
  std::free(*reserve);
  *reserve = nullptr;
}

// The end of a run whose heap is exhausted where it cannot wait for CheckHeap: the report
// written as it stands, the exit handlers (which remove a list job's temporary file) run, and
// the process ended at once. The screen is not touched: the allocation that failed may have
// been the screen's own, in the middle of its work. Exhausted again once the run is ending,
// nothing more can be done: the process ends.
[[noreturn]] void EndOnExhaustedHeap() {
  static constexpr char kReport[] = "Runtime error 203: heap overflow\n";
  if (!heap_ending.exchange(true)) {
    GiveBack(&end_reserve);
    ssize_t written = ::write(kHostStdErr, kReport, sizeof kReport - 1);
    (void)written;
    while (exit_proc != nullptr) {
      ExitProc proc = exit_proc;
      exit_proc = nullptr;
      proc();
    }
  }
  _exit(kHeapOverflow);
}

// The heap is exhausted (an allocation found no memory). The first time, the reserve is given
// back and the allocation tried again, and the run ends with the fatal run-time error at its
// next CheckHeap, where nothing is half done. Exhausted again before that, or without a reserve
// to give back, the run ends at once (EndOnExhaustedHeap).
void HeapOverflow() {
  if (heap_reserve != nullptr && !heap_overflow_pending.exchange(true)) {
    GiveBack(&heap_reserve);
    return;
  }
  EndOnExhaustedHeap();
}

// An exception that nothing caught: one of an exhausted heap is that run-time error; any other
// ends the process as before.
[[noreturn]] void Unhandled() {
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      EndOnExhaustedHeap();
    } catch (const std::system_error& error) {
      if (error.code() == std::errc::not_enough_memory ||
          error.code() == std::errc::resource_unavailable_try_again) {
        EndOnExhaustedHeap();
      }
    } catch (...) {
    }
  }
  std::abort();
}

// Exhausted memory is a fatal run-time error wherever it happens, never an exception: set up
// as the process starts, before anything of the program (or of the platform under it) runs.
bool InstallHeapHandling() {
  // Taken from the C heap, which fails without an exception: at the start of a process that has
  // hardly any memory, even throwing one could fail.
  for (char** reserve : {&heap_reserve, &end_reserve}) {
    // Not touched: what makes an allocation fail (the address-space and data limits, strict
    // accounting of committed memory) counts the block from the moment it is taken and lets
    // the next allocation have it once it is given back; touching its pages would only make
    // every start pay for them (a third of a run that does nothing).
    *reserve = static_cast<char*>(std::malloc(kHeapReserveBytes));
  }
  std::set_new_handler(HeapOverflow);
  std::set_terminate(Unhandled);
  return true;
}
[[maybe_unused]] const bool heap_handling_installed = InstallHeapHandling();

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
  // No block for nothing, nor for more than any object may have (PTRDIFF_MAX): neither is a heap
  // that is exhausted.
  if (size == 0 || size > static_cast<size_t>(PTRDIFF_MAX)) return nullptr;
  return ::operator new(size, std::nothrow);
}

void CheckHeap() {
  if (heap_overflow_pending.load() && !heap_ending.exchange(true)) {
    GiveBack(&end_reserve);
    RunError(kHeapOverflow, "heap overflow");
  }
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
