// A program run as a child process of the test, with its standard output and error in a file,
// that the test can kill outright (SIGKILL here, TerminateProcess on Windows): the way a POS
// process dies in a crash, a kill from the task manager or a power cut, with no code of its own
// running on the way out. The child inherits the test's environment and current folder.
#pragma once

#include <string>
#include <vector>

namespace zt::test {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() {  // kills a child still running
    if (!ended_) {
      Kill();
      Wait();
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `argv[0]` with the arguments; its output goes to `outputPath`. `settings`
  // ("NAME=value") are set for the child alone, over the test's environment, which other
  // threads of the test (the simulators) read meanwhile. False when it could not be started.
  bool Start(const std::vector<std::string>& argv, const std::string& outputPath,
             const std::vector<std::string>& settings = {});
  bool Running();
  // Ends it at once.
  void Kill();
  // Waits for its end; its exit status, or -1 when it was killed or never started.
  int Wait();
  // The process id here, the process handle on Windows.
  long long Handle() const { return handle_; }

 private:
  long long handle_ = 0;  // the process id here, the process handle on Windows
  bool ended_ = true;
  bool killed_ = false;  // Windows: TerminateProcess's exit code is ours, not the child's
  int status_ = -1;
};

// The entries of `environment` (NAME=value), with `settings` in place of those of the same name.
inline std::vector<std::string> ChildEnvironment(const std::vector<std::string>& environment,
                                                 const std::vector<std::string>& settings) {
  std::vector<std::string> out;
  const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (const std::string& entry : environment) {
    bool replaced = false;
    for (const std::string& s : settings) replaced |= nameOf(s) == nameOf(entry);
    if (!replaced) out.push_back(entry);
  }
  out.insert(out.end(), settings.begin(), settings.end());
  return out;
}

}  // namespace zt::test
