/*
 * Checks how results leave the library. HandOverResult turns a HeapCopy into one block that the
 * caller releases, and a null becomes an empty string. Each Ext_Ingenico_ZtCustom call returns its
 * own block, which the caller frees with std::free.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "record/heap_text.h"
#include "ztIngenico.h"

namespace zt {
namespace {

TEST(EntryPoints, ResultsOfAnyLengthPassWhole) {
  // The lengths sit either side of 65536 and well beyond it, and each must arrive whole with
  // nothing cut off.
  for (std::size_t length : {std::size_t{0}, std::size_t{65535}, std::size_t{65536},
                             std::size_t{200000}}) {
    const std::string text(length, 'r');
    char* block = HandOverResult(HeapCopy(text));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::strlen(block), length);
    EXPECT_EQ(std::string(block), text);
    platform::ReleaseResultBlock(block);
  }
  char* empty = HandOverResult(nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], '\0');
  platform::ReleaseResultBlock(empty);
}

TEST(EntryPoints, EachCallReturnsItsOwnBlock) {
  // Both are refused before the terminal is touched (no command), so no PIN pad is needed.
  char* a = Ext_Ingenico_ZtCustom(nullptr);
  char* b = Ext_Ingenico_ZtCustom("");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  const std::string copyOfB(b);
  // Freeing one block must leave the other readable, so the two calls share no buffer.
  std::free(a);
  EXPECT_EQ(std::string(b), copyOfB) << "freeing one leaves the other intact";
  std::free(b);
}

}  // namespace
}  // namespace zt
