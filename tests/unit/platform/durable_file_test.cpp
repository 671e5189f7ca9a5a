// Durable files and the locks that tell a live process from an ended one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/durable_file.h"
#include "support/work_dir.h"

namespace zt::test {
namespace {

namespace fs = std::filesystem;

// Each test gets its own scratch directory from ScopedWorkDir, and Path joins a file name onto it,
// so no test reaches outside that directory.
class DurableFile : public ::testing::Test {
 protected:
  ScopedWorkDir dir_{false, false};
  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }
};

TEST_F(DurableFile, ReplacesTheWholeFileAndLeavesNoTemporary) {
  std::string error;
  const std::string file = Path("entry");
  // The second text is shorter than the first. Reading back exactly "second\n" therefore shows the
  // whole file was replaced; an overwrite in place would leave the tail of the longer first text.
  ASSERT_TRUE(platform::WriteDurableFile(file, "first version, longer\n", &error)) << error;
  ASSERT_TRUE(platform::WriteDurableFile(file, "second\n", &error)) << error;
  EXPECT_EQ(ReadFile(file), "second\n");
  EXPECT_FALSE(fs::exists(file + ".tmp"));
  // Listing the directory catches any leftover temporary under another name, not only the ".tmp"
  // neighbour checked above. Only "entry" may remain.
  EXPECT_EQ(platform::FileNamesIn(dir_.path().string()), std::vector<std::string>{"entry"});
#ifndef _WIN32
  // On POSIX builds the written file must be readable and writable by its owner alone. The check
  // is compiled out on Windows.
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
#endif
  EXPECT_TRUE(platform::RemoveDurableFile(file));
  EXPECT_FALSE(fs::exists(file));
  // Both removals return true, so a caller may remove a file without first checking that it
  // exists.
  EXPECT_TRUE(platform::RemoveDurableFile(file)) << "already gone counts as removed";
}

TEST_F(DurableFile, FailuresNameWhatFailed) {
  std::string error;
  // The parent folder "missing" does not exist, so the write fails, and the error text must name
  // that part of the path.
  EXPECT_FALSE(platform::WriteDurableFile(Path("missing/entry"), "x", &error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  ASSERT_TRUE(platform::WriteDurableFile(Path("plain"), "x", &error)) << error;
  // The error is cleared so that text left from an earlier call cannot satisfy the non-empty check
  // below.
  error.clear();
  // "plain" is a regular file, so a folder cannot be made beneath it.
  EXPECT_FALSE(platform::CreatePrivateDirectory(Path("plain/state"), &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(DurableFile, PrivateFoldersAreCreatedWithTheirParents) {
  std::string error;
  const std::string folder = Path("a/b/c");
  ASSERT_TRUE(platform::CreatePrivateDirectory(folder, &error)) << error;
  EXPECT_TRUE(fs::is_directory(folder));
  // A second call on the same tree succeeds, so creating a private folder may be repeated.
  EXPECT_TRUE(platform::CreatePrivateDirectory(folder, &error)) << "an existing folder is fine";
#ifndef _WIN32
  // Every level made on the way is checked, not only the leaf: "a" and "a/b" must be owner-only
  // rwx as well.
  for (const char* made : {"a", "a/b", "a/b/c"})
    EXPECT_EQ(fs::status(Path(made)).permissions(), fs::perms::owner_all) << made;
#endif
}

// Two holders exclude each other, also within one process; a released lock can be taken again.
TEST_F(DurableFile, FileLockIsExclusiveUntilReleased) {
  platform::FileLock owner, other;
  const std::string file = Path("owner.lock");
  ASSERT_TRUE(owner.TryLock(file));
  EXPECT_TRUE(owner.held());
  // other is a second FileLock in the same process, so a lock that excluded only other processes
  // would let this call succeed.
  EXPECT_FALSE(other.TryLock(file));
  EXPECT_FALSE(other.held());
  owner.Release();
  // After Release the same path can be locked by a different FileLock object.
  EXPECT_TRUE(other.TryLock(file));
  EXPECT_TRUE(fs::exists(file)) << "releasing leaves the file";
}

}  // namespace
}  // namespace zt::test
