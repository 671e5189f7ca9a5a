// A fresh current directory for tests that check the trace log or receipt files: created under
// the system's temporary folder, with "Logs" and "Receipts" when asked, entered on construction
// and left (and removed) on destruction.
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

// Whole file as bytes ("" when missing).
std::string ReadFile(const std::filesystem::path& path);

}  // namespace zt::test
