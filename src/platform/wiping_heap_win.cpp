// Windows side of the wiping heap: the C runtime's malloc and _msize. The runtime's aligned
// allocator has no size query in msvcrt, so an aligned block is carved out of a malloc block
// whose address is kept just below the aligned one.
#include <malloc.h>

#include <cstdint>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/wiping_heap.h"

namespace zt::platform {

void* AllocateBlock(std::size_t size) { return std::malloc(size ? size : 1); }

std::size_t BlockSize(void* block) { return block ? _msize(block) : 0; }

void* AllocateAlignedBlock(std::size_t size, std::size_t alignment) {
  const std::size_t extra = alignment + sizeof(void*);
  if (size > SIZE_MAX - extra) return nullptr;
  void* raw = std::malloc(size + extra);
  if (!raw) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
  const std::uintptr_t aligned = (start + alignment - 1) & ~std::uintptr_t(alignment - 1);
  reinterpret_cast<void**>(aligned)[-1] = raw;
  return reinterpret_cast<void*>(aligned);
}

void ReleaseAlignedBlock(void* block, std::size_t /*alignment*/) {
  if (block) ReleaseBlock(static_cast<void**>(block)[-1]);  // wipes the whole malloc block
}

}  // namespace zt::platform
