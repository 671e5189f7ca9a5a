// The request and answer stores behind RBA_SDK_SetParam/AddParam/ResetParam/AddTagParam and
// RBA_SDK_GetParam/GetTagParam.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "terminal_library/link_library.h"
#include "terminal_library/param_store.h"

namespace zt {
namespace {

// Renders the parameters as "id=value;" in their stored order, so "5=x;6=y;5=z;" shows both order
// and repeats. Tags are left out.
std::string Values(const wire::Message& m) {
  std::string out;
  for (const wire::Param& p : m.params) out += std::to_string(p.id) + "=" + p.value + ";";
  return out;
}

TEST(RequestStore, BuildsOneMessageAndEmptiesItself) {
  using Step = void (*)(RequestStore&);
  struct Case {
    std::vector<Step> steps;
    std::string expected;
    const char* why;
  };
  // Set replaces every earlier entry of its id with one entry at the place of the first. Add then
  // Set on ids 5, 6, 5 leaves "5=w;6=y;". The given length decides the value, so "abc" with length
  // 2 stores "ab".
  const Case cases[] = {
      {{[](RequestStore& s) { s.Set(1, "a", 1); }, [](RequestStore& s) { s.Set(1, "b", 1); }},
       "1=b;",
       "set replaces"},
      {{[](RequestStore& s) { s.Add(5, "x", 1); }, [](RequestStore& s) { s.Add(6, "y", 1); },
        [](RequestStore& s) { s.Add(5, "z", 1); }},
       "5=x;6=y;5=z;",
       "add repeats, in order"},
      {{[](RequestStore& s) { s.Add(5, "x", 1); }, [](RequestStore& s) { s.Add(6, "y", 1); },
        [](RequestStore& s) { s.Add(5, "z", 1); }, [](RequestStore& s) { s.Set(5, "w", 1); }},
       "5=w;6=y;",
       "set on a repeated parameter keeps one value at the first place"},
      {{[](RequestStore& s) { s.Set(1, "a", 1); }, [](RequestStore& s) { s.Set(2, "b", 1); },
        [](RequestStore& s) { s.Reset(1); }},
       "2=b;",
       "reset clears one parameter"},
      {{[](RequestStore& s) { s.Set(1, "a", 1); }, [](RequestStore& s) { s.Set(2, "b", 1); },
        [](RequestStore& s) { s.Reset(-1); }},
       "",
       "reset -1 clears all"},
      {{[](RequestStore& s) { s.Set(1, "abc", 2); }}, "1=ab;", "the length decides, not a NUL"},
      {{[](RequestStore& s) { s.Set(1, nullptr, 0); }}, "1=;", "an empty value is a value"},
  };
  // Each case builds a fresh store. The parameters come out whichever message number is taken,
  // here 10, and a second Take must find the store empty.
  for (const Case& c : cases) {
    RequestStore store;
    for (Step step : c.steps) step(store);
    EXPECT_EQ(Values(store.Take(10)), c.expected) << c.why;
    EXPECT_EQ(Values(store.Take(10)), "") << c.why << ": taken once";
  }
}

TEST(RequestStore, RefusesBadArguments) {
  RequestStore store;
  EXPECT_EQ(store.Set(-2, "a", 1), kRbaBadParameter);
  EXPECT_EQ(store.Set(70000, "a", 1), kRbaBadParameter) << "numbers travel as two bytes";
  // A null value is refused when its length is nonzero, while null with length 0 is accepted as an
  // empty value.
  EXPECT_EQ(store.Add(1, nullptr, 3), kRbaBadParameter);
  EXPECT_EQ(store.Set(1, "a", -1), kRbaBadParameter);
  EXPECT_EQ(store.AddTag(116, -1, "a", 1), kRbaBadParameter);
  // Refused calls leave nothing behind, so the next message carries no parameters.
  EXPECT_TRUE(store.Take(1).params.empty());
}

TEST(RequestStore, TagsGoWithTheirMessageOnly) {
  RequestStore store;
  store.AddTag(116, 0x8A, "00", 2);
  store.AddTag(112, 0x9F02, "\x00\x01", 2);
  // The value holds zero bytes, so the explicit length 3 keeps all three bytes rather than
  // stopping at the first zero.
  store.AddTag(116, 0x91, std::string("\x01\x00\x02", 3).c_str(), 3);
  // Unlike parameters, tags belong to a message number. Taking 116 returns only its two tags, in
  // the order they were added.
  const wire::Message m = store.Take(116);
  ASSERT_EQ(m.tags.size(), 2u);
  EXPECT_EQ(m.tags[0].tag, 0x8Au);
  EXPECT_EQ(m.tags[1].tag, 0x91u);
  EXPECT_EQ(m.tags[1].value, std::string("\x01\x00\x02", 3));
  EXPECT_TRUE(store.Take(112).tags.empty()) << "tags of other messages do not linger";
}

class AnswerStoreTest : public ::testing::Test {
 protected:
  // The answer belongs to message 114. It holds a 21-character value, a present but empty value
  // and a three-byte value with a zero in the middle. Its tags include one with an empty value.
  AnswerStore answer_{wire::Message{
      114,
      {{171, "4111111111111111=2512"}, {169, "C"}, {161, ""}, {200, std::string("a\0b", 3)}},
      {{0x82, "\x19\x80"}, {0x9F10, ""}, {0x9F27, "\x80"}}}};
};

TEST_F(AnswerStoreTest, ParamCopiesWithinTheBuffer) {
  struct Case {
    int param;
    int32_t room;
    int expectedStatus;
    std::string expected;
    const char* why;
  };
  const Case cases[] = {
      {169, 2, kRbaOk, "C", "fits, NUL added"},
      {169, 1, kRbaOk, "C", "fits exactly"},
      {171, 5, kRbaOk, "41111", "longer than the buffer: cut to the buffer"},
      {161, 4, kRbaOk, "", "present and empty"},
      {200, 4, kRbaOk, std::string("a\0b", 3), "binary value"},
      {172, 10, kRbaParamNotFound, "", "absent"},
  };
  for (const Case& c : cases) {
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    // length goes in as the room in the buffer and comes back as the number of value bytes copied.
    int32_t length = c.room;
    EXPECT_EQ(answer_.Param(c.param, buffer, &length), c.expectedStatus) << c.why;
    if (c.expectedStatus != kRbaOk) continue;
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(length)), c.expected) << c.why;
    // Every byte from room on must still be '#'. Room 2 for "C" lets the terminator go at index 1.
    // Room 1 copies "C" and writes nothing past it.
    for (std::size_t i = static_cast<std::size_t>(c.room); i < sizeof buffer; ++i)
      ASSERT_EQ(buffer[i], '#') << c.why << ": wrote past the buffer at " << i;
  }
  // ParamLen reports the full length, 21, even though a copy above was cut to 5. An absent
  // parameter gives kRbaParamNotFound rather than 0, which belongs to a present empty value.
  EXPECT_EQ(answer_.ParamLen(171), 21);
  EXPECT_EQ(answer_.ParamLen(161), 0);
  EXPECT_EQ(answer_.ParamLen(172), kRbaParamNotFound);
}

TEST_F(AnswerStoreTest, TagsAreWalkedInOrderOnce) {
  char buffer[8];
  int32_t length = 1;
  // The answer is for message 114, so walking 115 finds nothing.
  EXPECT_EQ(answer_.NextTagLen(115), kRbaNoMoreTags) << "another message's tags";
  EXPECT_EQ(answer_.NextTagLen(114), 2);
  // Room 1 is less than the 2-byte value of the first tag, so the call is refused. The walk does
  // not move on: the next call returns the same tag.
  EXPECT_EQ(answer_.NextTag(114, buffer, &length), kRbaBufferTooSmall) << "never cut a tag";
  length = 2;
  // On success the status is the tag number itself, and the value is copied into the buffer.
  EXPECT_EQ(answer_.NextTag(114, buffer, &length), 0x82);
  EXPECT_EQ(std::string(buffer, 2), "\x19\x80");
  EXPECT_EQ(answer_.NextTagLen(114), 1) << "the empty 9F10 is passed over";
  length = sizeof buffer;
  EXPECT_EQ(answer_.NextTag(114, buffer, &length), 0x9F27);
  // length comes back as the value's size, 1, although the room was 8.
  EXPECT_EQ(length, 1);
  EXPECT_EQ(answer_.NextTagLen(114), kRbaNoMoreTags);
  // Once the walk has ended, NextTag keeps answering kRbaNoMoreTags.
  EXPECT_EQ(answer_.NextTag(114, buffer, &length), kRbaNoMoreTags);
}

}  // namespace
}  // namespace zt
