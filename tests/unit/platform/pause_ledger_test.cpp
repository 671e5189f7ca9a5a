#include "platform/pause_ledger.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace zt::platform {
namespace {

// Leaves the ledger off and empty, as a host process has it.
struct LedgerOff {
  ~LedgerOff() {
    RecordPauses(false);
    ClearPauseLedger();
  }
};

TEST(PauseLedger, RecordsTheScaledPausesOnlyWhileOn) {
  if (PauseScale() == 0) GTEST_SKIP() << "with the scale at 0 no pause is made";
  LedgerOff restore;
  ClearPauseLedger();
  Pause(3);
  EXPECT_TRUE(PauseLedger().empty()) << "off by default: a host keeps nothing";

  RecordPauses(true);
  Pause(4);
  Pause(0);  // no pause at all
  Pause(2);
  const auto entries = PauseLedger();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].length, Scaled(4));
  EXPECT_EQ(entries[1].length, Scaled(2));
  EXPECT_LE(entries[0].start + entries[0].length, entries[1].start) << "in the order made";

  ClearPauseLedger();
  EXPECT_TRUE(PauseLedger().empty());
  RecordPauses(false);
  Pause(1);
  EXPECT_TRUE(PauseLedger().empty());
}

}  // namespace
}  // namespace zt::platform
