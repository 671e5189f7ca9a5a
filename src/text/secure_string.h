// Strings that hold card data or credentials (tracks, card number, expiry, CVV, PIN block and
// KSN, tag lists that carry them, the gateway request and reply, ZTPASS, ZTKEY) and the one way
// their memory is wiped before it is released or reused.
//
// WipingAllocator overwrites every block before it goes back to the heap, so the copies a
// growing string leaves behind are wiped too. An allocator never sees the small-string buffer
// inside the string object itself (up to 15 characters in libstdc++, enough for a card number
// or an expiry): SecureString wipes its whole capacity, that buffer included, when it is
// destroyed, and Wipe() does the same for any string at the point where its holder lets it go.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace zt {

template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() noexcept = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    platform::WipeMemory(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
  template <class U>
  bool operator!=(const WipingAllocator<U>&) const noexcept { return false; }
};

// Overwrites every byte the string can hold (its capacity: the heap block or the buffer inside
// the object) and leaves it empty.
template <class String>
void Wipe(String& text) {
  if (text.capacity() > 0) platform::WipeMemory(&text[0], text.capacity());
  text.clear();
}

using WipingString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

class SecureString : public WipingString {
 public:
  using WipingString::WipingString;
  SecureString() = default;
  explicit SecureString(std::string_view text) : WipingString(text.data(), text.size()) {}
  SecureString(const SecureString&) = default;
  // A moved-from small string keeps its bytes in its own buffer: its destructor wipes them.
  SecureString(SecureString&& other) noexcept : WipingString(std::move(other)) {}
  SecureString& operator=(const SecureString&) = default;
  SecureString& operator=(SecureString&& other) noexcept {
    Wipe(*this);
    WipingString::operator=(std::move(other));
    return *this;
  }
  ~SecureString() { Wipe(*this); }

  // A plain std::string copy, for the code that takes one; its holder wipes it (Wipe) when done.
  std::string Plain() const { return std::string(data(), size()); }
};

}  // namespace zt
