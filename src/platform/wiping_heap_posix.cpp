// POSIX side of the wiping heap: glibc's malloc and its usable size.
#include <malloc.h>

#include <cstdlib>

#include "platform/platform.h"
#include "platform/wiping_heap.h"

namespace zt::platform {

void* AllocateBlock(std::size_t size) { return std::malloc(size); }

std::size_t BlockSize(void* block) { return block ? malloc_usable_size(block) : 0; }

void* AllocateAlignedBlock(std::size_t size, std::size_t alignment) {
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  if (rounded < size) return nullptr;
  return std::aligned_alloc(alignment, rounded ? rounded : alignment);
}

void ReleaseAlignedBlock(void* block, std::size_t /*alignment*/) { ReleaseBlock(block); }

}  // namespace zt::platform
