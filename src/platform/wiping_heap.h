// Heap blocks that are overwritten before they go back to the C runtime's heap. A shared library
// built from this code takes every block of its own allocation functions (operator new and
// delete) from here, and hands the same functions to libcurl and OpenSSL, so a copy of card data
// or credentials that any of them made never stays behind in freed memory.
//
// Blocks come from malloc (aligned ones from the platform's aligned allocator), so a block the
// host's code frees with free() or its operator delete, or one of the host's that the library
// frees, is still released correctly.
#pragma once

#include <cstddef>

namespace zt::platform {

// malloc(size); nullptr when the heap has no room.
void* AllocateBlock(std::size_t size);
// Overwrites the whole usable size of `block`, then frees it. Null is ignored.
void ReleaseBlock(void* block);
// Like realloc, but the content always moves to a new block and the old one is wiped.
void* ResizeBlock(void* block, std::size_t size);
// Bytes usable in a block that AllocateBlock returned.
std::size_t BlockSize(void* block);

// The same for blocks with an alignment above the heap's own (operator new with align_val_t).
void* AllocateAlignedBlock(std::size_t size, std::size_t alignment);
void ReleaseAlignedBlock(void* block, std::size_t alignment);

}  // namespace zt::platform
