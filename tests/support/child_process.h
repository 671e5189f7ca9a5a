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
  ~ChildProcess();  // kills a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `argv[0]` with the arguments; its output goes to `outputPath`. False when it could
  // not be started.
  bool Start(const std::vector<std::string>& argv, const std::string& outputPath);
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

}  // namespace zt::test
