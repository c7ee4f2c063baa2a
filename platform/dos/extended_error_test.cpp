// Get Extended Error (59h) of the host services: after a call that failed for a host reason it
// tells that call's DOS code and what the host said of it, so that the program can name the
// reason in the host's terms; after a success in between, and after Set Extended Error, it
// tells the earlier failure or none.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/dos/dos_services.h"
#include "platform/dos/host_services.h"
#include "platform/testing/scratch_dir.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

class ExtendedErrorTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    services_.SetExtendedError({});
  }

  testkit::ScratchDir scratch_{{.prefix = "lu-", .short_name = true, .enter = true}};
  HostServices services_;
};

TEST_F(ExtendedErrorTest, TellsTheLastFailureWithTheHostsWords) {
  struct Row {
    const char* label;
    std::function<uint16_t(Services&)> call;
    uint16_t code;
    int host_errno;
  };
  std::ofstream("list.bbs") << "x";
  fs::create_directory("locked");
  std::ofstream("locked/old.bbs") << "x";
  fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec,
                  fs::perm_options::replace);
  fs::create_directory("sub");
  fs::create_symlink("nowhere", "dangling.bbs");
  const Row rows[] = {
      // The directory lists the name; the host finds nothing behind it.
      {"a link to nothing opened",
       [](Services& s) {
         Handle h;
         return s.Open("DANGLING.BBS", 0x40, &h);
       },
       kFileNotFound, ENOENT},
      {"an entry made in a read-only directory",
       [](Services& s) {
         Handle h;
         return s.CreateNew("LOCKED\\NEW.BBS", 0, &h);
       },
       kAccessDenied, EACCES},
      {"a directory opened as a file",
       [](Services& s) {
         Handle h;
         return s.Open("SUB", 0x40, &h);
       },
       kAccessDenied, EISDIR},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    services_.SetExtendedError({});
    EXPECT_EQ(row.call(services_), row.code);
    const ExtendedError error = services_.GetExtendedError();
    EXPECT_EQ(error.code, row.code);
    EXPECT_EQ(error.host_errno, row.host_errno);
    EXPECT_EQ(error.host_text, std::strerror(row.host_errno));
  }
  fs::permissions("locked", fs::perms::owner_all, fs::perm_options::replace);
}

TEST_F(ExtendedErrorTest, ASuccessKeepsTheFailureAndSetExtendedErrorForgetsIt) {
  Handle handle;
  fs::create_symlink("nowhere", "dangling.bbs");
  ASSERT_EQ(services_.Open("DANGLING.BBS", 0x40, &handle), kFileNotFound);
  std::ofstream("here.bbs") << "x";
  ASSERT_EQ(services_.Open("HERE.BBS", 0x40, &handle), kOk);
  services_.Close(handle);
  EXPECT_EQ(services_.GetExtendedError().code, kFileNotFound);
  services_.SetExtendedError({});
  const ExtendedError none = services_.GetExtendedError();
  EXPECT_EQ(none.code, kOk);
  EXPECT_EQ(none.host_errno, 0);
  EXPECT_EQ(none.host_text, "");
}

}  // namespace
}  // namespace dos
