#include "platform/dos/host_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dos/dos_services.h"

namespace dos {
namespace {

// The DOS code that each kind of call gives for a host errno, as a caller of INT 21h sees it:
// a missing entry is "file not found" (2) where an existing entry is asked for and "path not
// found" (3) where a directory is walked or an entry made; every errno that DOS has no answer
// for is "access denied" (5). A search that meets a directory or an entry it cannot read fails
// with a code of its own (no handle 4, no memory 8, otherwise 5), never "no more files" (18),
// which would say that the name is not there.
TEST(HostErrorsTest, EachCallGivesTheCodeDosGivesForTheSameFailure) {
  struct Row {
    int host_errno;
    // resolve, open, create, create new, find, rename, write
    uint16_t codes[7];
  };
  const Row rows[] = {
      {ENOENT, {3, 2, 3, 3, 3, 2, 5}},       {ENOTDIR, {3, 3, 3, 3, 3, 3, 5}},
      {ENAMETOOLONG, {3, 3, 3, 3, 3, 3, 5}}, {EMFILE, {4, 4, 4, 4, 4, 4, 4}},
      {ENFILE, {4, 4, 4, 4, 4, 4, 4}},       {ENOMEM, {5, 5, 5, 5, 8, 5, 5}},
      {ELOOP, {3, 3, 3, 3, 5, 3, 5}},        {EBADF, {6, 6, 6, 6, 5, 6, 6}},
      {EXDEV, {17, 17, 17, 17, 5, 17, 17}},  {EEXIST, {5, 5, 5, 80, 5, 5, 5}},
      {EACCES, {5, 5, 5, 5, 5, 5, 5}},       {EIO, {5, 5, 5, 5, 5, 5, 5}},
  };
  const HostCall calls[] = {HostCall::kResolve,   HostCall::kOpen, HostCall::kCreate,
                            HostCall::kCreateNew, HostCall::kFind, HostCall::kRename,
                            HostCall::kWrite};
  const char* call_names[] = {"resolve", "open", "create", "create new", "find", "rename", "write"};
  for (const Row& row : rows) {
    for (size_t c = 0; c < std::size(calls); ++c) {
      EXPECT_EQ(DosErrorFor(row.host_errno, calls[c]), row.codes[c])
          << strerrorname_np(row.host_errno) << " in " << call_names[c];
    }
  }
}

TEST(HostErrorsTest, OnlyAFullDiskOrItsLimitsTakeNoMoreBytes) {
  for (int host_errno : {ENOSPC, EDQUOT, EFBIG}) EXPECT_TRUE(IsDiskFull(host_errno));
  for (int host_errno : {0, EIO, EACCES, EROFS}) EXPECT_FALSE(IsDiskFull(host_errno));
}

}  // namespace
}  // namespace dos
