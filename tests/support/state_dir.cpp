// Every test process keeps its outcome journal in a state folder of its own under the test
// artifacts, where the closing card-data scan reads it: the folder ZTINGENICO_STATE_DIR names
// (ctest sets it to test-artifacts/state), or test-artifacts/state, plus a subfolder for this
// process. A process of its own, so that what one test process leaves pending is never taken
// over by another; tests that make several processes share one name the folder themselves.
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/durable_file.h"
#include "platform/platform.h"
#include "support/work_dir.h"

namespace zt::test {
namespace {

const bool kStateFolderSet = [] {
  const char* configured = std::getenv("ZTINGENICO_STATE_DIR");
  const std::string base =
      configured && *configured ? configured : (ArtifactDir() / "state").string();
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  platform::PutSetting("ZTINGENICO_STATE_DIR", base + "/p" +
                                                   std::to_string(platform::ProcessId()) + "-" +
                                                   std::to_string(stamp));
  return true;
}();

}  // namespace
}  // namespace zt::test
