// The command line of zt-host and the simulators: options as "--name value" or "--name=value",
// --version, and the exit statuses every program lists in its --help.
#pragma once

#include <cstdio>
#include <string>

#include "ztIngenico.h"

namespace zt::tools {

// Exit statuses shared by the simulators; zt-host lists its own beside them.
constexpr int kExitDone = 0;         // stopped by Ctrl-C / SIGTERM, or --help / --version
constexpr int kExitCannotStart = 1;  // a port taken, a file unreadable, a scenario invalid
constexpr int kExitUsage = 2;        // a bad command line

// The lines every simulator's --help ends with.
constexpr const char kSimulatorExitStatusHelp[] =
    "Exit status: 0 after Ctrl-C or SIGTERM (and after --help, --version), 1 when it cannot\n"
    "start (port already in use, unreadable or invalid file), 2 on a bad command line.\n";

// "zt-pinpad-sim 3.2.0": every program carries the library's version.
inline void PrintVersion(const char* program) {
  std::printf("%s %s\n", program, ZTINGENICO_VERSION);
}

// Walks the arguments one at a time. An option's value is the text after "=" in the same
// argument or else the next argument, so "--port=0" and "--port 0" are the same.
class ArgumentReader {
 public:
  ArgumentReader(int argc, char** argv) : argc_(argc), argv_(argv) {}

  // Moves to the next argument; false when there is none.
  bool Next() {
    if (++index_ >= argc_) return false;
    const std::string arg = argv_[index_];
    const std::size_t equals = arg.find('=');
    inlineValue_ = IsOptionText(arg) && equals != std::string::npos;
    name_ = inlineValue_ ? arg.substr(0, equals) : arg;
    value_ = inlineValue_ ? arg.substr(equals + 1) : std::string();
    return true;
  }

  // The current argument, or its option name without "=value".
  const std::string& name() const { return name_; }
  bool IsOption() const { return IsOptionText(name_); }

  // The current option's value; false (nothing consumed) when there is none.
  bool TakeValue(std::string* value) {
    if (inlineValue_) {
      *value = value_;
      return true;
    }
    if (index_ + 1 >= argc_) return false;
    *value = argv_[++index_];
    return true;
  }

  // As TakeValue, but the next argument counts only when it is no option itself.
  bool TakeOptionalValue(std::string* value) {
    if (!inlineValue_ && (index_ + 1 >= argc_ || IsOptionText(argv_[index_ + 1]))) return false;
    return TakeValue(value);
  }

  // True when a flag was given a value ("--pty=1"), which a flag does not take.
  bool FlagHasValue() const { return inlineValue_; }

 private:
  static bool IsOptionText(const std::string& s) { return s.size() > 2 && s.compare(0, 2, "--") == 0; }

  int argc_;
  char** argv_;
  int index_ = 0;
  std::string name_, value_;
  bool inlineValue_ = false;
};

}  // namespace zt::tools
