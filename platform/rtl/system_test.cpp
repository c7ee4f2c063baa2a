#include "platform/rtl/system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "platform/dos/dos_services.h"
#include "platform/pc/machine.h"
#include "platform/rtl/recording_fakes.h"
#include "platform/rtl/text_file.h"

// A block that cannot be had must come back as nullptr, also under the address sanitizer.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace rtl {
namespace {

void InitWith(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  InitRuntime(static_cast<int>(argv.size()), argv.data());
}

std::vector<std::string> Params() {
  std::vector<std::string> words;
  for (int i = 1; i <= ParamCount(); i++) words.emplace_back(ParamStr(i));
  return words;
}

TEST(CommandLineTest, ArgumentsAreWordsOfTheJoinedTail) {
  struct Row {
    const char* label;
    std::vector<std::string> host_args;  // after the program name
    std::vector<std::string> words;
  };
  const Row rows[] = {
      {"plain arguments", {"a", "bb", "c"}, {"a", "bb", "c"}},
      {"no arguments", {}, {}},
      {"blanks split an argument", {" a  b ", "c"}, {"a", "b", "c"}},
      {"TAB and control characters separate",
       {"a\tb\x01"
        "c\x1F"
        "d"},
       {"a", "b", "c", "d"}},
      {"quotes are ordinary characters", {"\"x y\"", "'z'"}, {"\"x", "y\"", "'z'"}},
      {"empty arguments vanish", {"", "a", "", ""}, {"a"}},
      {"only separators", {" \t\r\n"}, {}},
      {"characters above 32 are not separators",
       {"!a\x7F"
        "b"},
       {"!a\x7F"
        "b"}},
      {"bytes above 127 are not separators",
       {"\xFE"
        "a\x80"},
       {"\xFE"
        "a\x80"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::vector<std::string> args = {"/bin/listupd"};
    args.insert(args.end(), row.host_args.begin(), row.host_args.end());
    InitWith(args);
    EXPECT_EQ(Params(), row.words);
    EXPECT_EQ(ParamStr(0), "/bin/listupd");
  }
}

TEST(CommandLineTest, TailHasNoLengthLimit) {
  std::vector<std::string> args = {"prog"};
  std::vector<std::string> words;
  for (int i = 0; i < 2000; i++) {
    args.push_back("w" + std::to_string(i));
    words.push_back(args.back());
  }
  args.push_back(std::string(70000, 'L'));
  words.push_back(args.back());
  InitWith(args);
  EXPECT_EQ(Params(), words);
}

TEST(CommandLineTest, ParamStrOutsideTheArgumentsIsEmpty) {
  InitWith({"prog", "one"});
  EXPECT_EQ(ParamStr(2), "");
  EXPECT_EQ(ParamStr(-1), "");
}

TEST(HeapTest, GetMemGivesNoBlockForZeroOrTooMuch) {
  EXPECT_EQ(GetMem(0), nullptr);
  // More than any object may have (PTRDIFF_MAX), also where half the address space is at hand
  // (a 32-bit process).
  EXPECT_EQ(GetMem(static_cast<size_t>(PTRDIFF_MAX) + 1), nullptr);
  char* block = static_cast<char*>(GetMem(100));
  ASSERT_NE(block, nullptr);
  block[99] = 'x';
  FreeMem(block);
  FreeMem(nullptr);
}

// Exit handlers of the death tests: each says its name on standard error; the chaining ones
// reinstall the handler they found when they installed themselves.
ExitProc saved_by_b = nullptr;
ExitProc saved_by_c = nullptr;
void Say(const char* text) {
  std::fputs(text, stderr);
}
void HandlerA() {
  Say("A;");
}
void HandlerB() {
  Say("B;");
  SetExitProc(saved_by_b);
}
void HandlerC() {
  Say("C;");
  SetExitProc(saved_by_c);
}
void HandlerInstallingA() {
  Say("D;");
  SetExitProc(HandlerA);
}

void InstallChain(bool b_chains) {
  InitWith({"prog"});
  SetExitProc(HandlerA);
  saved_by_b = b_chains ? GetExitProc() : nullptr;
  SetExitProc(HandlerB);
  saved_by_c = GetExitProc();
  SetExitProc(HandlerC);
}

TEST(HaltDeathTest, RunsExitHandlersUntilNoneIsLeftThenEndsWithCode) {
  EXPECT_EXIT(
      {
        InstallChain(true);
        Halt(7);
      },
      ::testing::ExitedWithCode(7), "^C;B;A;$");
  EXPECT_EXIT(
      {
        InstallChain(false);
        Halt(0);
      },
      ::testing::ExitedWithCode(0), "^C;B;$")
      << "a handler that does not chain ends the chain";
  EXPECT_EXIT(
      {
        InitWith({"prog"});
        SetExitProc(HandlerInstallingA);
        Halt(255);
      },
      ::testing::ExitedWithCode(255), "^D;A;$")
      << "a handler installed by a handler runs too";
}

// A driver of standard output that keeps text in its buffer until in-out, which writes it to
// standard error.
uint16_t StderrInOut(TextRec& f) {
  std::fwrite(f.buf_ptr, 1, f.buf_pos, stderr);
  f.buf_pos = 0;
  return 0;
}
uint16_t NoFlush(TextRec&) {
  return 0;
}
uint16_t StderrOpen(TextRec& f) {
  f.inout_func = StderrInOut;
  f.flush_func = NoFlush;
  return 0;
}

TEST(HaltDeathTest, WritesOutBufferedStandardOutputAfterTheHandlers) {
  EXPECT_EXIT(
      {
        InitWith({"prog"});
        Output().open_func = StderrOpen;
        Rewrite(Output());
        Write(Output(), "still buffered", 14);
        SetExitProc(HandlerA);
        Halt(3);
      },
      ::testing::ExitedWithCode(3), "^A;still buffered$");
}

// Checks, after the halt, that the vector of INT 1Bh is again the one found at start.
testing::RecordingDos* halt_dos = nullptr;
void SayVector1B() {
  pc::Registers regs;
  if (halt_dos->vectors[0x1B]) halt_dos->vectors[0x1B](regs);
  std::fprintf(stderr, "1Bh:%04X", regs.ax);
}

TEST(HaltDeathTest, RestoresInterruptVectorsSavedAtStart) {
  EXPECT_EXIT(
      {
        static testing::RecordingDos dos_fake;
        static testing::ScriptedMachine machine;
        halt_dos = &dos_fake;
        dos::SetCurrent(&dos_fake);
        pc::SetCurrentMachine(&machine);
        dos_fake.vectors[0x1B] = [](pc::Registers& r) { r.ax = 0x1111; };
        InitWith({"prog"});
        dos_fake.vectors[0x1B] = [](pc::Registers& r) { r.ax = 0x2222; };
        std::atexit(SayVector1B);
        Halt(0);
      },
      ::testing::ExitedWithCode(0), "^1Bh:1111$");
}

TEST(RunErrorDeathTest, ReportsOnStandardErrorAndEndsWithNonZeroStatus) {
  EXPECT_EXIT(RunError(203, "heap exhausted"), ::testing::ExitedWithCode(203),
              "^Runtime error 203: heap exhausted\n$");
  EXPECT_EXIT(RunError(256, "x"), ::testing::ExitedWithCode(1), "^Runtime error 256: x\n$")
      << "a code whose low byte is 0 still ends with a failure status";
}

void ReportFromExitHandler() {
  Say("handler ran\n");
}

TEST(RunErrorDeathTest, RunsTheExitHandlers) {
  EXPECT_EXIT(
      {
        InitWith({"prog"});
        SetExitProc(ReportFromExitHandler);
        RunError(203, "heap exhausted");
      },
      ::testing::ExitedWithCode(203), "^Runtime error 203: heap exhausted\nhandler ran\n$");
}

// Memory exhausted anywhere (an allocation that finds none, or an exception of exhausted memory
// that nothing caught) is the run-time's fatal error: reported, the exit handlers run, status
// 203, never std::terminate's abort. Nothing ends before the check while the reserve lasts.
TEST(RunErrorDeathTest, ExhaustedMemoryIsTheFatalHeapError) {
  EXPECT_EXIT(
      {
        std::get_new_handler()();
        std::exit(7);
      },
      ::testing::ExitedWithCode(7), "^$");
  struct Row {
    const char* label;
    void (*exhaust)();
  };
  const Row rows[] = {
      {"an allocation finds no memory, and the run ends at its next check",
       [] {
         std::get_new_handler()();  // the reserve goes back: the allocation is tried again
         CheckHeap();
       }},
      {"the heap is exhausted again before the check",
       [] {
         std::get_new_handler()();
         std::get_new_handler()();
       }},
      {"a bad_alloc that nothing catches",
       [] {
         try {
           throw std::bad_alloc();
         } catch (...) {
           std::get_terminate()();
         }
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EXIT(
        {
          InitWith({"prog"});
          SetExitProc(ReportFromExitHandler);
          row.exhaust();
        },
        ::testing::ExitedWithCode(203), "^Runtime error 203: heap overflow\nhandler ran\n$");
  }
}

}  // namespace
}  // namespace rtl
