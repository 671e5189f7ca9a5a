// Terminal link bytes as they may arrive (garbage, split, merged frames): the frame decoder and
// the message decoder must neither crash nor loop.
#include <cstddef>
#include <cstdint>
#include <string>

#include "terminal_library/wire_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zt::wire::FrameDecoder decoder;
  // Feed in two pieces to exercise frames split across reads.
  const size_t half = size / 2;
  decoder.Feed(data, half);
  zt::wire::Frame frame;
  while (decoder.Next(&frame)) {
    zt::wire::Message m;
    zt::wire::DecodeMessage(frame.payload, &m);
  }
  decoder.Feed(data + half, size - half);
  while (decoder.Next(&frame)) {
    zt::wire::Message m;
    if (zt::wire::DecodeMessage(frame.payload, &m)) {
      // A decoded message encodes back to the same payload.
      if (zt::wire::EncodeMessage(m) != frame.payload) __builtin_trap();
    }
  }
  zt::wire::Message direct;
  zt::wire::DecodeMessage(std::string(reinterpret_cast<const char*>(data), size), &direct);
  return 0;
}
