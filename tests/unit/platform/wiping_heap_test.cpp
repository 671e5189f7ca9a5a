// The wiping heap's blocks behave as the C runtime's do for their callers (libcurl's and
// OpenSSL's realloc contract, operator new's alignments).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/wiping_heap.h"

namespace zt::test {
namespace {

using platform::AllocateAlignedBlock;
using platform::AllocateBlock;
using platform::BlockSize;
using platform::ReleaseAlignedBlock;
using platform::ReleaseBlock;
using platform::ResizeBlock;

// Fills n bytes with a repeating a–z run, so a truncated or shifted copy shows up as a mismatch.
// For example, Pattern(30) ends in "zabcd".
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

TEST(WipingHeap, ResizeKeepsWhatFitsAndMoves) {
  struct Case {
    std::size_t from, to;
  } const cases[] = {{16, 4096}, {4096, 16}, {100, 100}, {1, 1 << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    const std::string content = Pattern(c.from);
    void* block = AllocateBlock(c.from);
    ASSERT_NE(block, nullptr);
    std::memcpy(block, content.data(), c.from);
    void* resized = ResizeBlock(block, c.to);
    ASSERT_NE(resized, nullptr);
    // This holds even for 100 -> 100: a resize always hands back a different block than the one it
    // was given.
    EXPECT_NE(resized, block) << "the old block is wiped and freed, so the content must move";
    // BlockSize may report more than was asked for, never less.
    EXPECT_GE(BlockSize(resized), c.to);
    // Only the smaller size survives. For 4096 -> 16 that is the first 16 bytes,
    // "abcdefghijklmnop".
    const std::size_t kept = c.from < c.to ? c.from : c.to;
    EXPECT_EQ(std::string(static_cast<char*>(resized), kept), content.substr(0, kept));
    ReleaseBlock(resized);
  }
}

TEST(WipingHeap, ResizeOfNothingAllocatesAndToZeroFrees) {
  void* block = ResizeBlock(nullptr, 32);
  ASSERT_NE(block, nullptr);
  // A null block resized to 32 behaves as a fresh allocation of at least 32 bytes.
  EXPECT_GE(BlockSize(block), 32u);
  EXPECT_EQ(ResizeBlock(block, 0), nullptr);  // and freed: the sanitizer build reports a leak
  ReleaseBlock(nullptr);                       // ignored, as free(NULL) is
}

TEST(WipingHeap, AlignedBlocksAreAlignedAndWritable) {
  for (std::size_t alignment : {32u, 64u, 4096u}) {
    for (std::size_t size : {1u, 100u, 5000u}) {
      SCOPED_TRACE(std::to_string(alignment) + "/" + std::to_string(size));
      void* block = AllocateAlignedBlock(size, alignment);
      ASSERT_NE(block, nullptr);
      // The address must be a whole multiple of the alignment: for 4096 the low twelve bits are
      // zero.
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignment, 0u);
      // Writing every requested byte checks that the whole block is usable. The release is given
      // the same alignment the block was made with.
      std::memset(block, 0x5a, size);
      ReleaseAlignedBlock(block, alignment);
    }
  }
}

}  // namespace
}  // namespace zt::test
