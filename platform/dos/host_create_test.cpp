// Create-new on hosts that lack what its first way needs: file systems that cannot make unnamed
// files (O_TMPFILE), a system without /proc (an unnamed file cannot be given its name there),
// and file systems without the no-replace rename. Each refusal is made real by a seccomp filter
// in a child process, so the services meet exactly the errno such a host gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos/directory_cache.h"
#include "platform/dos/host_services.h"
#include "platform/testing/scratch_dir.h"

namespace dos {
namespace {

#if defined(__x86_64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr uint32_t kAuditArch = 0;  // no filter written for this machine
#endif

// One system call refused with Error, or only when its argument Flag_arg has a bit of Flags.
struct Refusal {
  uint32_t syscall;
  int flag_arg;  // -1: always
  uint32_t flags;
  int error;
};

// Installs a filter on this thread (and the threads it makes) that refuses what Refusal says.
bool Refuse(const Refusal& r) {
  const uint32_t allow = SECCOMP_RET_ALLOW;
  const uint32_t refuse = SECCOMP_RET_ERRNO | (static_cast<uint32_t>(r.error) & SECCOMP_RET_DATA);
  const uint32_t arg_offset = static_cast<uint32_t>(
      offsetof(seccomp_data, args) + sizeof(uint64_t) * static_cast<uint32_t>(r.flag_arg));
  sock_filter always[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, allow),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, r.syscall, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, refuse),
      BPF_STMT(BPF_RET | BPF_K, allow),
  };
  // The low word of the argument (little-endian) is where the flags are.
  sock_filter on_flag[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, allow),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, r.syscall, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg_offset),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, r.flags, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, refuse),
      BPF_STMT(BPF_RET | BPF_K, allow),
  };
  sock_fprog program{};
  if (r.flag_arg < 0) {
    program.len = static_cast<unsigned short>(std::size(always));
    program.filter = always;
  } else {
    program.len = static_cast<unsigned short>(std::size(on_flag));
    program.filter = on_flag;
  }
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// What the child checks, in order; it ends with the number of the first that failed.
enum Step {
  kAllHeld = 0,
  kNoFilter,
  kCreated,
  kWritten,
  kDeleteRefusedWhileOpen,
  kClosed,
  kBytesThere,
  kExistsIsRefused,
  kNoHiddenFileLeft,
  kSteps,
};
constexpr const char* kStepNames[kSteps] = {
    "",
    "the filter could not be installed",
    "create-new failed",
    "the write failed",
    "the new file could be deleted while open (not held)",
    "close failed",
    "the file does not hold the bytes written",
    "create-new of an existing name did not give 80",
    "a hidden file is left in the directory",
};

[[noreturn]] void CreateNewUnder(const std::vector<Refusal>& refusals, const std::string& dir) {
  for (const Refusal& refusal : refusals) {
    if (!Refuse(refusal)) _exit(kNoFilter);
  }
  HostServices services;
  const std::string name = dir + "/LU000000.$$$";
  Handle handle = 0;
  if (services.CreateNew(name.c_str(), 0, &handle) != kOk) _exit(kCreated);
  uint16_t done = 0;
  if (services.Write(handle, "new list", 8, &done) != kOk || done != 8) _exit(kWritten);
  if (services.Delete(name.c_str()) != kAccessDenied) _exit(kDeleteRefusedWhileOpen);
  if (services.Close(handle) != kOk) _exit(kClosed);
  std::ifstream in(dir + "/lu000000.$$$", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes != "new list") _exit(kBytesThere);
  if (services.CreateNew(name.c_str(), 0, &handle) != kFileExists) _exit(kExistsIsRefused);
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with(kHiddenHostPrefix)) _exit(kNoHiddenFileLeft);
  }
  _exit(kAllHeld);
}

TEST(HostCreateNewTest, WorksWhereTheHostLacksUnnamedFilesProcOrTheNoReplaceRename) {
  if (kAuditArch == 0) GTEST_SKIP() << "no system call filter for this machine";
  constexpr Refusal kNoUnnamedFiles{__NR_openat, 2, O_TMPFILE & ~O_DIRECTORY, EOPNOTSUPP};
  const struct {
    const char* label;
    std::vector<Refusal> refusals;
  } rows[] = {
      {"no unnamed files", {kNoUnnamedFiles}},
      // Kernels from before unnamed files refuse the flag as a directory open.
      {"unnamed files refused as a directory open",
       {{__NR_openat, 2, O_TMPFILE & ~O_DIRECTORY, EISDIR}}},
      {"unnamed files, but no /proc to name them", {{__NR_linkat, -1, 0, ENOENT}}},
      {"no unnamed files and no no-replace rename",
       {kNoUnnamedFiles, {__NR_renameat2, -1, 0, EINVAL}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    testkit::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) CreateNewUnder(row.refusals, dir.str());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    const int step = WEXITSTATUS(status);
    EXPECT_EQ(step, kAllHeld) << (step < kSteps ? kStepNames[step] : "the child failed");
  }
}

}  // namespace
}  // namespace dos
