/*
 * Checks the choice of replace strategy as a pure function over a table of facts, and the two
 * copying helpers on real files in a scratch directory. The helpers work on descriptors alone, so
 * each file test opens its pair first, and HostFile closes them at the end.
 */
#include "platform/dos/host_replace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

#include "platform/testing/scratch_dir.h"

namespace dos {
namespace {

TEST(HostReplaceTest, TheStrategyFollowsWhatTheNewFileCanStandFor) {
  // Facts a row leaves out keep their defaults: same file system, one link, owner and attributes
  // kept. The last row fixes the precedence: with 3 links the old file is rewritten, though
  // another file system alone would give kCopyBeside.
  struct Row {
    const char* label;
    ReplaceFacts facts;
    ReplaceStrategy strategy;
  } rows[] = {
      {"no target", {.target_exists = false}, ReplaceStrategy::kRename},
      {"no target, another file system",
       {.target_exists = false, .same_file_system = false},
       ReplaceStrategy::kRename},
      {"a plain target", {.target_exists = true}, ReplaceStrategy::kRename},
      {"hard links", {.target_exists = true, .target_links = 2}, ReplaceStrategy::kCopyIntoOld},
      {"an owner not kept",
       {.target_exists = true, .owner_kept = false},
       ReplaceStrategy::kCopyIntoOld},
      {"attributes not kept",
       {.target_exists = true, .attributes_kept = false},
       ReplaceStrategy::kCopyIntoOld},
      {"another file system",
       {.target_exists = true, .same_file_system = false},
       ReplaceStrategy::kCopyBeside},
      {"another file system and hard links",
       {.target_exists = true, .same_file_system = false, .target_links = 3},
       ReplaceStrategy::kCopyIntoOld},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ChooseReplaceStrategy(row.facts), row.strategy) << row.label;
  }
}

TEST(HostReplaceTest, ExtendedAttributesAreCopiedAndForeignOnesRemoved) {
  testkit::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.Put("old", "old");
  dir.Put("new", "new");
  HostFile old_file(open(dir.At("old").c_str(), O_RDWR));
  HostFile new_file(open(dir.At("new").c_str(), O_RDWR));
  // Doubles as the probe for attribute support; the 4 bytes are stored without a terminating 0.
  if (fsetxattr(old_file.fd, "user.note", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "the file system takes no user attributes";
  }
  ASSERT_EQ(fsetxattr(new_file.fd, "user.stray", "x", 1, 0), 0);

  EXPECT_TRUE(CopyExtendedAttributes(old_file.fd, new_file.fd));

  // Zeroed so that the 4 bytes read back end in a 0 for the string comparison.
  char value[8] = {};
  EXPECT_EQ(fgetxattr(new_file.fd, "user.note", value, sizeof value), 4);
  EXPECT_STREQ(value, "kept");
  EXPECT_LT(fgetxattr(new_file.fd, "user.stray", value, sizeof value), 0);
}

TEST(HostReplaceTest, CopyIntoFileRewritesTheOldFileItself) {
  testkit::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // 25 characters against 9: without the final cut to the new length, 16 old ones would remain.
  dir.Put("old", "a much longer old content");
  dir.Put("new", "short new");
  HostFile old_file(open(dir.At("old").c_str(), O_RDWR));
  HostFile new_file(open(dir.At("new").c_str(), O_RDONLY));
  struct stat before, after;
  ASSERT_EQ(fstat(old_file.fd, &before), 0);

  EXPECT_TRUE(CopyIntoFile(new_file.fd, old_file.fd));

  EXPECT_EQ(dir.Get("old"), "short new");
  ASSERT_EQ(fstat(old_file.fd, &after), 0);
  // The same inode shows a rewrite in place, which a rename over the name would not give.
  EXPECT_EQ(after.st_ino, before.st_ino);
}

}  // namespace
}  // namespace dos
