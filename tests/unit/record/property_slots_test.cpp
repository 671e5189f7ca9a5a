#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "record/property_slots.h"
#include "ztIngenico.h"

namespace zt {
namespace {

class PropertySlotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Start from all slots empty, 24, 61 and 62 included.
    for (long index : {24L, 61L, 62L}) funcs.GetIngenicoProperty(index);
    funcs.ClearData();
    // An earlier test's link may have been lost; these waits start with a link up.
    propertySlots().NoteLinkUp();
  }
  ztIngenicoFuncs::MyZtIngenicoFuncs funcs;
};

TEST_F(PropertySlotsTest, ReadCopiesAndEmpties) {
  EXPECT_EQ(funcs.SetIngenicoProperty(21, "<MESSAGE_ID>21</MESSAGE_ID>"),
            "<MESSAGE_ID>21</MESSAGE_ID>");
  EXPECT_EQ(funcs.GetIngenicoProperty(21), "<MESSAGE_ID>21</MESSAGE_ID>");
  EXPECT_EQ(funcs.GetIngenicoProperty(21), "") << "a second read finds the slot empty";
}

TEST_F(PropertySlotsTest, SharedAndCommonSlots) {
  struct Case {
    long store, read;
    bool shared;
    const char* why;
  } cases[] = {
      {23, 87, true, "card read and its second form share a slot"},
      {87, 23, true, "both ways"},
      {5, 2000, true, "unlisted numbers share the common slot"},
      {-1, 141, true, "negative index is the common slot"},
      {2147483647L, 0, true, "huge index is the common slot"},
      {23, 21, false, "own slots are separate"},
      {113, 114, false, "EMV slots are separate"},
      {1001, 5, false, "1001 has its own slot"},
  };
  for (const auto& c : cases) {
    funcs.ClearData();
    funcs.SetIngenicoProperty(c.store, "stored");
    EXPECT_EQ(funcs.GetIngenicoProperty(c.read), c.shared ? "stored" : "") << c.why;
    funcs.GetIngenicoProperty(c.store);
  }
}

TEST_F(PropertySlotsTest, CommonSlotKeepsTheLastStore) {
  funcs.SetIngenicoProperty(5, "first");
  funcs.SetIngenicoProperty(2000, "second");
  EXPECT_EQ(funcs.GetIngenicoProperty(-1), "second");
}

TEST_F(PropertySlotsTest, ClearDataKeeps24And61And62) {
  for (long index : {4L, 7L, 9L, 10L, 21L, 23L, 24L, 29L, 31L, 50L, 61L, 62L, 113L, 114L, 115L,
                     117L, 1001L, 77L})
    funcs.SetIngenicoProperty(index, "x" + std::to_string(index));
  EXPECT_EQ(funcs.ClearData(), 0);
  for (long index : {4L, 7L, 9L, 10L, 21L, 23L, 29L, 31L, 50L, 113L, 114L, 115L, 117L, 1001L, 77L})
    EXPECT_EQ(funcs.GetIngenicoProperty(index), "") << index;
  EXPECT_EQ(funcs.GetIngenicoProperty(24), "x24");
  EXPECT_EQ(funcs.GetIngenicoProperty(61), "x61");
  EXPECT_EQ(funcs.GetIngenicoProperty(62), "x62");
}

TEST_F(PropertySlotsTest, MembersRecordTheirInstance) {
  ztIngenicoFuncs::MyZtIngenicoFuncs other;
  other.ClearData();
  EXPECT_EQ(currentInstance.load(), &other);
  funcs.GetIngenicoProperty(7);
  EXPECT_EQ(currentInstance.load(), &funcs);
}

TEST_F(PropertySlotsTest, PollReturnsAStoreFromAnotherThread) {
  // The store comes while the poll waits; the poll must return it rather than give up.
  std::thread writer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    propertySlots().Store(31, "<MESSAGE_ID>31</MESSAGE_ID>");
  });
  const std::string text = propertySlots().Poll(31, 1000, 800);
  writer.join();
  EXPECT_EQ(text, "<MESSAGE_ID>31</MESSAGE_ID>");
  EXPECT_EQ(funcs.GetIngenicoProperty(31), "") << "the poll consumed the answer";
}

TEST_F(PropertySlotsTest, PollGivesUpAfterItsReads) {
  EXPECT_EQ(propertySlots().Poll(23, 3, 10), "");
  EXPECT_FALSE(propertySlots().WaitForAny({114, 117}, 10));
  propertySlots().Store(117, "done");
  EXPECT_TRUE(propertySlots().WaitForAny({114, 117}, 10));
}

// A lost link ends every wait: no answer can come over it. An answer stored before the loss is
// still taken. The waits here would otherwise last for days; the test timeout bounds them.
TEST_F(PropertySlotsTest, LostLinkEndsTheWaits) {
  std::thread lose([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    propertySlots().NoteLinkLost();
  });
  EXPECT_EQ(propertySlots().Poll(23, 1000000, 800000), "");
  lose.join();
  EXPECT_TRUE(propertySlots().LinkLost());
  EXPECT_FALSE(propertySlots().WaitForAny({114, 117}, 800000000));
  EXPECT_EQ(propertySlots().Poll(31, 1000000, 800000), "");

  propertySlots().Store(117, "stored before the loss was seen");
  EXPECT_TRUE(propertySlots().WaitForAny({114, 117}, 800000000));
  EXPECT_EQ(propertySlots().Poll(117, 1000000, 800000), "stored before the loss was seen");

  // A new link: waits wait again.
  propertySlots().NoteLinkUp();
  EXPECT_FALSE(propertySlots().LinkLost());
  EXPECT_EQ(propertySlots().Poll(23, 2, 10), "");
}

TEST_F(PropertySlotsTest, ReadersNeverSeeAPartialText) {
  // Two texts of different lengths stored many times while another thread reads: every read is
  // empty or one of the two whole texts.
  const std::string a(4096, 'a');
  const std::string b(17, 'b');
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) propertySlots().Store(114, i % 2 ? a : b);
    stop = true;
  });
  int torn = 0;
  while (!stop) {
    const std::string s = propertySlots().Take(114);
    if (!s.empty() && s != a && s != b) ++torn;
  }
  writer.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace zt
