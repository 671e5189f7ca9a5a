// Every file the library writes (trace log, receipts, reversal records) and every folder it
// makes is for the current user alone, whatever the umask of the host process.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "gateway/gateway_client.h"
#include "output/receipt.h"
#include "output/trace_log.h"
#include "platform/platform.h"
#include "support/work_dir.h"

namespace zt::test {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
// The one entry of `folder`; "" when there is not exactly one.
fs::path OnlyEntry(const fs::path& folder) {
  // Counts the entries, so a folder with none or with two gives an empty path and the test fails
  // instead of checking the wrong file.
  fs::path found;
  int count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    found = entry.path();
    ++count;
  }
  return count == 1 ? found : fs::path();
}

// The process's umask for one scope.
class ScopedUmask {
 public:
  // umask returns the mask it replaces; that saved value lets the destructor put the old mask
  // back.
  explicit ScopedUmask(mode_t mask) : previous_(umask(mask)) {}
  ~ScopedUmask() { umask(previous_); }
  // Copying is deleted so the saved mask is restored only once.
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};
#endif

// Each writer runs under umask 022 and then under 0, each time in a fresh work directory. Its one
// file must be exactly owner read and write. Because umask 0 would leave every bit allowed, the
// exact mode must come from the library.
TEST(OwnerOnlyFiles, ModesWhateverTheUmask) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows gives these files a security descriptor, not a mode; the POSIX "
                  "build checks the modes";
#else
  struct Case {
    const char* what;
    const char* folder;  // where the library writes; made by the test
    std::function<void()> write;
  };
  const Case cases[] = {
      {"trace line outside a call", "Logs", [] { WriteTrace("one line"); }},
      {"trace lines of a call (file held open)", "Logs",
       [] {
         // A TraceCallScope keeps the trace file open across both lines, a different path from the
         // one-line write above.
         TraceCallScope call;
         WriteTrace("first line");
         WriteTrace("second line");
       }},
      {"receipt", "Receipts", [] { SaveReceipt("U1", "receipt text\n"); }},
      {"reversal record", "Reversals",
       [] {
         TransactionRecord record;
         record.ZTTRACE = "T1";
         record.AMOUNT = "1.00";
         KeepPendingReversal(record);
         // The record file must still be the single entry of Reversals after
         // ForgetPendingReversals returns.
         ForgetPendingReversals();
       }},
      {"file written whole", "State",
       [] {
         // kReplace writes a file whole, in contrast to the appending writers above.
         platform::OwnerOnlyFile file;
         ASSERT_TRUE(file.Open("State/entry", platform::WriteMode::kReplace));
         ASSERT_TRUE(file.Write("x", 1));
       }},
  };
  const fs::perms kOwnerReadWrite = fs::perms::owner_read | fs::perms::owner_write;
  for (const mode_t mask : {mode_t{022}, mode_t{0}}) {
    const ScopedUmask scopedMask(mask);
    for (const Case& c : cases) {
      // The two flags are the withLogs and withReceipts of the other tests. false keeps those
      // folders out, so the case makes only its own folder.
      ScopedWorkDir dir(false, false);
      fs::create_directory(dir.path() / c.folder);
      c.write();
      const fs::path file = OnlyEntry(dir.path() / c.folder);
      ASSERT_FALSE(file.empty()) << c.what;
      // The permissions are compared exactly, so any group or other bit, or a missing owner bit,
      // fails.
      EXPECT_EQ(fs::status(file).permissions(), kOwnerReadWrite)
          << c.what << ", umask " << std::oct << mask << ": " << file;
    }
    {
      ScopedWorkDir dir(false, false);
      ASSERT_TRUE(platform::CreateOwnerOnlyDirectory("State"));
      // A second call on a folder that already exists still reports success.
      EXPECT_TRUE(platform::CreateOwnerOnlyDirectory("State")) << "already there";
      // owner_all means read, write and search for the owner, with nothing for group or others.
      EXPECT_EQ(fs::status(dir.path() / "State").permissions(), fs::perms::owner_all)
          << "folder, umask " << std::oct << mask;
      // Only the last part of the path is created; a missing parent makes the call fail.
      EXPECT_FALSE(platform::CreateOwnerOnlyDirectory("Missing/State")) << "parent missing";
    }
  }
#endif
}

}  // namespace
}  // namespace zt::test
