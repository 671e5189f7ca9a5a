/*
 * Implements the scoped work folder and the artifact helpers. The constructor makes a uniquely
 * named folder under the temporary directory and enters it. The destructor first returns to the
 * previous folder, then copies Logs, Receipts and Reversals into ArtifactDir() under the same
 * folder name, and removes the temporary folder. Every filesystem call in the destructor passes an
 * error_code, so failures there are ignored and never thrown, while the constructor's calls throw
 * on failure.
 */
#include "support/work_dir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

namespace zt::test {

ScopedWorkDir::ScopedWorkDir(bool withLogs, bool withReceipts) {
  namespace fs = std::filesystem;
  // The steady-clock stamp can repeat between objects made in quick succession; this process-wide
  // counter tells them apart, as in zt-test-123-0 and zt-test-123-1.
  static std::atomic<int> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  path_ = fs::temp_directory_path() /
          ("zt-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
  fs::create_directories(path_);
  if (withLogs) fs::create_directory(path_ / "Logs");
  if (withReceipts) fs::create_directory(path_ / "Receipts");
  // Saved before entering, so that the destructor can return to it.
  previous_ = fs::current_path();
  fs::current_path(path_);
}

ScopedWorkDir::~ScopedWorkDir() {
  std::error_code ec;
  // Leaving first means the process is not inside the folder it is about to remove.
  std::filesystem::current_path(previous_, ec);
  // The copy keeps the temporary folder's unique name, so the copies from several tests do not
  // collide.
  const auto keep = ArtifactDir() / path_.filename();
  for (const char* folder : {"Logs", "Receipts", "Reversals"}) {
    if (!std::filesystem::exists(path_ / folder, ec)) continue;
    // copy() creates the last folder of the destination only, not its parents.
    std::filesystem::create_directories(keep / folder, ec);
    std::filesystem::copy(path_ / folder, keep / folder,
                          std::filesystem::copy_options::recursive, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

// Only files directly in the folder are read, in the order the filesystem lists them; a missing
// folder gives "".
std::string ScopedWorkDir::ReadAll(const std::string& folder) const {
  std::string all;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(path_ / folder, ec))
    if (entry.is_regular_file()) all += ReadFile(entry.path());
  return all;
}

std::filesystem::path ArtifactDir() {
  // create_directories does nothing when the folder already exists, and a failure is ignored here.
  const std::filesystem::path dir = std::filesystem::path(ZT_BINARY_DIR) / "test-artifacts";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace zt::test
