/*
 * Runs the child with CreateProcessA and tracks it by process handle. Start builds a quoted
 * command line and a NUL-separated environment block, and hands the child one inheritable output
 * file as both its standard output and its standard error. Running polls the handle with a zero
 * wait. Wait blocks, reads the exit code and closes the handle. Kill calls TerminateProcess and
 * sets killed_, so Wait then reports -1 and not the exit code 1 that TerminateProcess set.
 */
#ifdef _WIN32
#include <windows.h>

#include <cstring>

#include "support/child_process.h"

namespace zt::test {
namespace {

// One argument of a command line, quoted the way the C runtime splits it again.
std::string Quoted(const std::string& arg) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    // Backslashes are counted, not copied, because how many get written depends on what follows
    // them.
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, each pending backslash is doubled and one more escapes the quote: `a\"b`
    // (one backslash) becomes `a\\\"b`, with three backslashes.
    if (c == '"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // Trailing backslashes are doubled so that the closing quote stays a quote.
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

}  // namespace

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& outputPath,
                         const std::vector<std::string>& settings) {
  // The environment block: "NAME=value" strings, each ending in a NUL, and one NUL more.
  std::vector<std::string> current;
  // The block holds NUL-ended entries and ends with an empty one, where the loop stops.
  if (char* block = GetEnvironmentStringsA()) {
    for (const char* e = block; *e; e += std::strlen(e) + 1) current.emplace_back(e);
    FreeEnvironmentStringsA(block);
  }
  std::string environment;
  for (const std::string& e : ChildEnvironment(current, settings)) {
    environment += e;
    environment += '\0';
  }
  environment += '\0';
  // The handle is inheritable, and CreateProcessA is passed TRUE for inheritance, so the child
  // gets its own copy.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) return false;
  std::string commandLine;
  // Every argument is quoted, so an empty one becomes "" and is not lost.
  for (const std::string& a : argv) commandLine += (commandLine.empty() ? "" : " ") + Quoted(a);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // With STARTF_USESTDHANDLES all three handles come from this structure, so standard input has to
  // be passed through explicitly.
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output;
  startup.hStdError = output;
  PROCESS_INFORMATION info{};
  // argv[0] is given as the application name, which is not looked up on the search path, so it
  // must be a full path or one relative to the current folder.
  const BOOL started = CreateProcessA(argv[0].c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0,
                                      &environment[0], nullptr, &startup, &info);
  // The child holds its inherited copy by now, and this process keeps none.
  CloseHandle(output);
  if (!started) return false;
  CloseHandle(info.hThread);
  handle_ = reinterpret_cast<long long>(info.hProcess);
  ended_ = false;
  status_ = -1;
  return true;
}

bool ChildProcess::Running() {
  if (ended_) return false;
  // A zero time-out only polls. Any result other than WAIT_TIMEOUT counts as the end, and Wait
  // collects the status.
  if (WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), 0) == WAIT_TIMEOUT) return true;
  Wait();
  return false;
}

void ChildProcess::Kill() {
  if (!ended_) TerminateProcess(reinterpret_cast<HANDLE>(handle_), 1);
  killed_ = true;
}

int ChildProcess::Wait() {
  if (ended_) return status_;
  HANDLE process = reinterpret_cast<HANDLE>(handle_);
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  ended_ = true;
  status_ = killed_ ? -1 : static_cast<int>(code);
  return status_;
}

}  // namespace zt::test
#endif
