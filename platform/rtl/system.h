#ifndef LISTUPD_PLATFORM_RTL_SYSTEM_H_
#define LISTUPD_PLATFORM_RTL_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rtl {

// Initialises the run-time: the command tail from the host arguments (joined by blanks), the
// interrupt vectors saved for the halt, standard input and output records. Runs first.
void InitRuntime(int argc, char** argv);

// The arguments: words of the command tail, separated by characters of code 32 or less.
// Quotes mean nothing. ParamStr(0) is the program's name.
int ParamCount();
std::string_view ParamStr(int n);

// The exit handler chain: one installed handler; a handler that wants the one before it to run
// saves it when it installs itself and reinstalls it when it runs.
using ExitProc = void (*)();
ExitProc GetExitProc();
void SetExitProc(ExitProc proc);

// The orderly halt: runs the exit handlers until none is left, closes standard input and
// output (writing out what is buffered), restores the interrupt vectors saved at start and ends
// the process with Code.
[[noreturn]] void Halt(uint8_t code);

// Heap: no block for a size of 0 or when memory is exhausted. FreeMem of nullptr is harmless.
void* GetMem(size_t size);
void FreeMem(void* block);

// A fatal run-time error where the run-time itself cannot go on: reported on standard error,
// then the process ends with a non-zero status.
[[noreturn]] void RunError(uint16_t code, std::string_view what);

}  // namespace rtl

#endif  // LISTUPD_PLATFORM_RTL_SYSTEM_H_
