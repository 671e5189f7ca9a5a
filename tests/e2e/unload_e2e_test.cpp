// A host that unloads the library right after a sale's result, while the PIN pad's closing steps
// still run on the library's worker, then exits: at once, or after staying a while. The host is
// a program of its own (unload_host) so that its unload and its exit are real.
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <fstream>
#include <string>

#include "flows/simulators_fixture.h"
#include "support/work_dir.h"
#include "text/text_helpers.h"

namespace zt::test {
namespace {

const char kSale[] =
    "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>SALE</TRANSTYPE><CONNECTTO>127.0.0.1</CONNECTTO>"
    "<ZTCLIENTID>client</ZTCLIENTID><ZTKEY>key</ZTKEY><ZTUSER>user</ZTUSER><ZTPASS>pass</ZTPASS>"
    "<AMOUNT>12.50</AMOUNT><URL>2</URL>";

int RunHost(const std::string& arguments, const std::string& output) {
  std::string command = "\"" ZT_UNLOAD_HOST_PATH "\" " + arguments + " > \"" + output + "\" 2>&1";
#ifdef _WIN32
  command = "\"" + command + "\"";  // cmd /c drops the outer pair
  return std::system(command.c_str());
#else
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (status & 0x7f);
#endif
}

using UnloadAfterResult = SimulatorsTest;

TEST_F(UnloadAfterResult, HostUnloadsAndExitsWhileTheClosingStepsRun) {
  struct Case {
    const char* lingerMs;
    bool closingStepsSeen;  // the PIN pad got the whole end of the call before the host was gone
    const char* why;
  };
#ifdef _WIN32
  const bool exitWaits = false;  // the system ends the worker before the DLL's detach
#else
  const bool exitWaits = true;  // the process waits for the worker before its objects go
#endif
  const Case cases[] = {
      {"0", exitWaits, "unloads, then exits at once"},
      {"3000", true, "unloads, then stays while the worker ends and drops the library"},
  };
  {
    std::ofstream file("sale.txt", std::ios::binary);
    file << kSale;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    pinpad_->ClearReceived();
    const int code = RunHost(std::string("\"" ZT_SHARED_LIBRARY_PATH "\" sale.txt ") + c.lingerMs,
                             "out.txt");
    const std::string out = ReadFile("out.txt");
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(TagValue(out, "RESULT"), "APPROVAL") << out;
    if (!c.closingStepsSeen) continue;
    // The status hold ends with the terminal offline, and the call with the total display
    // cleared: the last message the PIN pad got is the last line's blank.
    EXPECT_GE(Count(kMsgOffline), 2);
    const auto received = pinpad_->Received();
    ASSERT_FALSE(received.empty());
    const wire::Message& last = received.back();
    EXPECT_EQ(last.number, kMsgSetVariable);
    bool lastLine = false;
    for (const auto& p : last.params) lastLine = lastLine || p.value == "000114";
    EXPECT_TRUE(lastLine) << "the closing steps ran to their end";
  }
}

}  // namespace
}  // namespace zt::test
