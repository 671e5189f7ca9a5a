// The web page's files (tools/pinpad-sim/web/), compiled into the simulator at build time by
// web/embed_assets.cmake, so the program needs nothing beside itself.
#pragma once

#include <cstddef>
#include <string>

namespace zt::sim {

struct WebAsset {
  const char* name;          // file name, e.g. "pad.js"
  const char* contentType;   // e.g. "text/javascript; charset=utf-8"
  const char* body;
  std::size_t size;
};

// The file of that name, or nullptr.
const WebAsset* FindWebAsset(const std::string& name);

}  // namespace zt::sim
