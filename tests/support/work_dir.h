// A fresh current directory for tests that check the trace log or receipt files: created under
// the system's temporary folder, with "Logs" and "Receipts" when asked, entered on construction
// and left (and removed) on destruction. Before removal, what the library wrote there is kept
// under ArtifactDir() so the card-data scan that ends the test run can read it.
#pragma once

#include <filesystem>
#include <string>

namespace zt::test {

class ScopedWorkDir {
 public:
  explicit ScopedWorkDir(bool withLogs = true, bool withReceipts = true);
  ~ScopedWorkDir();
  ScopedWorkDir(const ScopedWorkDir&) = delete;
  ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Concatenated contents of every file under `folder` ("Logs", "Receipts").
  std::string ReadAll(const std::string& folder) const;

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// Folder (inside the build tree) where tests leave trace logs, receipts and simulator journals
// for the closing card-data scan; created on first use.
std::filesystem::path ArtifactDir();

// Whole file as bytes ("" when missing).
std::string ReadFile(const std::filesystem::path& path);

}  // namespace zt::test
