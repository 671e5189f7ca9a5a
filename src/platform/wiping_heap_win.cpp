// Windows side of the wiping heap: the C runtime's malloc, _msize and the _aligned_ family.
#include <malloc.h>

#include <cstdlib>

#include "platform/platform.h"
#include "platform/wiping_heap.h"

namespace zt::platform {

void* AllocateBlock(std::size_t size) { return std::malloc(size ? size : 1); }

std::size_t BlockSize(void* block) { return block ? _msize(block) : 0; }

void* AllocateAlignedBlock(std::size_t size, std::size_t alignment) {
  return _aligned_malloc(size ? size : 1, alignment);
}

void ReleaseAlignedBlock(void* block, std::size_t alignment) {
  if (!block) return;
  WipeMemory(block, _aligned_msize(block, alignment, 0));
  _aligned_free(block);
}

}  // namespace zt::platform
