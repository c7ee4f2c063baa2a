#ifndef LISTUPD_PLATFORM_RTL_SYSTEM_H_
#define LISTUPD_PLATFORM_RTL_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rtl {

// Initialises the run-time: the command tail from the host arguments (joined by blanks), the
// interrupt vectors saved for the halt, standard input and output records. Runs first.
//
// From the start of the process on (before InitRuntime), an allocation that finds no memory, or
// an exception of exhausted memory that nothing caught, is the fatal run-time error 203, "heap
// overflow", never an exception that ends the process. A memory reserve kept from the start is
// given back at the first exhaustion so that the allocation succeeds after all, and the run
// ends at the next CheckHeap through RunError; exhausted again before that, the error is
// reported, the exit handlers run, and the process ends at once (the screen is not drawn
// again). Either way the status is 203.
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
// Ends the run with the fatal run-time error 203 when the heap was exhausted since start (see
// above); otherwise returns at once. Called where the program holds nothing half done: at
// every console write and line read, where a Ctrl-Break is acted on too.
void CheckHeap();
void FreeMem(void* block);

// A fatal run-time error where the run-time itself cannot go on: reported on standard error
// ("Runtime error 203: heap overflow"), then the run ends through the orderly halt (its exit
// handlers run) with the error's code as the status (1 where that code's low byte is 0).
[[noreturn]] void RunError(uint16_t code, std::string_view what);

}  // namespace rtl

#endif  // LISTUPD_PLATFORM_RTL_SYSTEM_H_
