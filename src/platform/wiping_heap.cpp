// The parts of the wiping heap that are the same on every platform.
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/wiping_heap.h"

namespace zt::platform {

void ReleaseBlock(void* block) {
  if (!block) return;
  WipeMemory(block, BlockSize(block));
  std::free(block);
}

void* ResizeBlock(void* block, std::size_t size) {
  if (!block) return AllocateBlock(size);
  if (size == 0) {
    ReleaseBlock(block);
    return nullptr;
  }
  void* moved = AllocateBlock(size);
  if (!moved) return nullptr;  // realloc's contract: the old block stays as it was
  const std::size_t old = BlockSize(block);
  std::memcpy(moved, block, old < size ? old : size);
  ReleaseBlock(block);
  return moved;
}

}  // namespace zt::platform
