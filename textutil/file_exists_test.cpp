#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos/dos_services.h"
#include "platform/dos/stub_services.h"
#include "platform/testing/scratch_dir.h"
#include "textutil/string_util.h"

namespace textutil {
namespace {

namespace fs = std::filesystem;

// A scratch directory (testkit::ScratchDir). Drive C: is the host's root, so the absolute host
// path, with its forward slashes, is a valid DOS name.
class FileExistsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    std::ofstream(dir_ / "A.TXT") << "a";
    std::ofstream(dir_ / "RO.TXT") << "r";
    fs::permissions(dir_ / "RO.TXT", fs::perms::owner_read | fs::perms::group_read);
    fs::create_directory(dir_ / "SUB");
  }
  std::string Name(const std::string& rest) const { return dir_.str() + "/" + rest; }

  testkit::ScratchDir dir_{{.prefix = "fe"}};
};

TEST_F(FileExistsTest, FindsEveryKindOfEntryAndNothingElse) {
  const struct {
    const char* label;
    std::string name;
    bool exists;
  } rows[] = {
      {"file", Name("A.TXT"), true},
      {"file named in another case", Name("a.txt"), true},
      {"directory", Name("SUB"), true},
      {"matching wildcard", Name("*.TXT"), true},
      {"read-only file", Name("RO.TXT"), true},
      {"missing file", Name("MISSING.TXT"), false},
      {"wildcard matching nothing", Name("*.ZIP"), false},
      {"missing path", Name("NODIR/A.TXT"), false},
      {"invalid drive", "Q:\\X", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(FileExists(Str255(row.name)), row.exists);
  }
}

// Records what find first is asked and answers with a given error; every other service fails.
class RecordingServices final : public dos::StubServices {
 public:
  uint16_t Open(const char*, uint8_t, dos::Handle*) override { return dos::kAccessDenied; }
  uint16_t Delete(const char*) override { return dos::kAccessDenied; }
  uint16_t Rename(const char*, const char*) override { return dos::kAccessDenied; }
  void SetTransferArea(dos::SearchRecord* area) override { area_ = area; }
  uint16_t FindFirst(const char* name, uint16_t attributes) override {
    name_ = name;
    attributes_ = attributes;
    area_at_search_ = area_;
    return answer_;
  }

  uint16_t answer_ = dos::kOk;
  dos::SearchRecord* area_ = nullptr;
  dos::SearchRecord* area_at_search_ = nullptr;
  std::string name_;
  uint16_t attributes_ = 0;
};

TEST(FileExistsCallTest, AsksFindFirstWithTheWholeNameAndEveryAttribute) {
  RecordingServices services;
  dos::SetCurrent(&services);
  const std::string name(79, 'N');
  EXPECT_TRUE(FileExists(Str255(name)));
  EXPECT_EQ(services.name_, name);
  EXPECT_EQ(services.attributes_, 63);
  EXPECT_NE(services.area_at_search_, nullptr);
  EXPECT_EQ(services.area_, nullptr) << "the area is left on no record of the search's";

  // A longer name is not cut to one that might exist: it names nothing.
  services.name_.clear();
  EXPECT_FALSE(FileExists(Str255(std::string(80, 'N'))));
  EXPECT_EQ(services.name_, "");

  services.answer_ = dos::kNoMoreFiles;
  EXPECT_FALSE(FileExists(Str255("X")));
  dos::SetCurrent(nullptr);
}

}  // namespace
}  // namespace textutil
