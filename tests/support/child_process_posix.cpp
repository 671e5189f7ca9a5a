/*
 * Runs the child with posix_spawn and tracks it by process id. Start builds the child's argument
 * and environment arrays from strings that stay alive until the spawn returns. Running polls with
 * waitpid and WNOHANG, Wait blocks, and Kill sends SIGKILL. ended_ makes sure a process id is
 * reaped once: whichever of Running or Wait first sees the end stores status_, and later calls
 * return that. An end by signal, Kill's included, leaves the status at -1.
 */
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/child_process.h"

// The test's own environment, copied entry by entry so that ChildEnvironment can lay the settings
// over it without changing this process's environment.
extern char** environ;

namespace zt::test {

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& outputPath,
                         const std::vector<std::string>& settings) {
  std::vector<std::string> current;
  for (char** e = environ; *e; ++e) current.emplace_back(*e);
  const std::vector<std::string> environment = ChildEnvironment(current, settings);
  std::vector<char*> envp;
  // These pointers point into `environment` and `argv`, which outlive the posix_spawn call; the
  // cast only meets its char* const[] signature.
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Opened in the child only, as descriptor 1, truncating an earlier file; mode 0600 applies when
  // the file is created.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Standard error becomes a copy of the new standard output, so both streams go into the one
  // file.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] must be a path to the program.
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  handle_ = pid;
  ended_ = false;
  status_ = -1;
  return true;
}

bool ChildProcess::Running() {
  if (ended_) return false;
  int status = 0;
  const pid_t done = waitpid(static_cast<pid_t>(handle_), &status, WNOHANG);
  if (done == 0) return true;
  ended_ = true;
  // done is -1 when waitpid fails; the child then counts as ended, with status -1.
  status_ = done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return false;
}

void ChildProcess::Kill() {
  if (!ended_) kill(static_cast<pid_t>(handle_), SIGKILL);
}

int ChildProcess::Wait() {
  if (ended_) return status_;
  int status = 0;
  const pid_t done = waitpid(static_cast<pid_t>(handle_), &status, 0);
  ended_ = true;
  status_ = done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return status_;
}

}  // namespace zt::test
#endif
