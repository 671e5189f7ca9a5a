// zt-host: a command-line point-of-sale host. Loads the ztIngenico shared library at run time,
// calls one of its entry points with a parameter string and prints the result; lists the
// reversals the library keeps pending in its Reversals folder.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "library_loader.h"

namespace {

// Exit statuses.
constexpr int kExitResult = 0;  // the call returned a result (an error result too)
constexpr int kExitUsage = 2;   // zt-host could not make the call
// With --exit-by-outcome, as the host samples exit.
constexpr int kExitApproved = 0;
constexpr int kExitNotApproved = 1;
constexpr int kExitError = 2;  // an error result, or zt-host could not make the call
static_assert(kExitError == kExitUsage, "a call not made is an error in both modes");

struct Command {
  const char* name;
  const char* entryPoint;
};
const Command kCommands[] = {
    {"ondemand", "Ext_Ingenico_ProcessOnDemand"},
    {"cardread", "Ext_Ingenico_ProcessCardRead"},
    {"custom", "Ext_Ingenico_ZtCustom"},
};

const char kLibrarySetting[] = "ZTINGENICO_LIBRARY";

#ifdef ZTHOST_BUILD_LIBRARY
const char kBuildLibrary[] = ZTHOST_BUILD_LIBRARY;
#else
const char kBuildLibrary[] = "";
#endif

// Where the installed library sits relative to the installed zt-host ("../lib"; "." on Windows).
#ifdef ZTHOST_INSTALLED_LIBRARY_DIR
const char kInstalledLibraryDir[] = ZTHOST_INSTALLED_LIBRARY_DIR;
#else
const char kInstalledLibraryDir[] = "";
#endif

const char kReversalFolder[] = "Reversals";
// The library's setting for the folder above Logs, Receipts and Reversals (docs/settings.md).
const char kOutputDirSetting[] = "ZTINGENICO_OUTPUT_DIR";

// Reversals under $ZTINGENICO_OUTPUT_DIR, else under the current directory: where the library
// run with the same environment keeps them.
std::string DefaultReversalFolder() {
  const char* base = std::getenv(kOutputDirSetting);
  if (!base || !*base) return kReversalFolder;
  std::string folder = base;
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder + kReversalFolder;
}

const char kUsage[] =
    "Usage: zt-host ondemand|cardread|custom [PARAMS | -f FILE | -] [--library PATH]\n"
    "               [--exit-by-outcome]\n"
    "       zt-host reversals [FOLDER]\n"
    "       zt-host --help | --version\n"
    "\n"
    "Calls one entry point of the ztIngenico library with a parameter string and prints the\n"
    "result followed by a newline.\n"
    "\n"
    "Commands:\n"
    "  ondemand   Ext_Ingenico_ProcessOnDemand: sale, refund, void, token and batch operations\n"
    "  cardread   Ext_Ingenico_ProcessCardRead: reads a swiped card, no gateway traffic\n"
    "             (serial port from $ZTINGENICO_CARDREAD_PORT, default COM5)\n"
    "  custom     Ext_Ingenico_ZtCustom: RESETREADER, SWIPEFORPIN, TESTPARAM, FILEWRITE, GETINFO\n"
    "  reversals  lists the reversals the library could not deliver and keeps pending: one line\n"
    "             per file of FOLDER (default: Reversals under $ZTINGENICO_OUTPUT_DIR, else\n"
    "             under the current directory), then their count. Loads no library\n"
    "\n"
    "Parameters (default: the empty string):\n"
    "  PARAMS     the parameter string itself, tag format (<ZTTYPE>...) or \"|\"-separated\n"
    "  -f FILE    read the parameter string from FILE\n"
    "  -          read the parameter string from standard input\n"
    "             (line breaks at the end of a file or of standard input are dropped)\n"
    "  Other users of the machine can read command-line arguments: pass parameter strings that\n"
    "  hold real gateway credentials with -f or on standard input.\n"
    "\n"
    "Options:\n"
    "  --library PATH  the shared library to load; default: $ZTINGENICO_LIBRARY, else the\n"
    "                  installed one (when this program is installed), else the one of the\n"
    "                  build tree, else the one next to this program\n"
    "  --exit-by-outcome\n"
    "                  exit by the result, as the host samples do (below)\n"
    "  --help          this text\n"
    "  --version       the version, as \"zt-host 3.2.0\"\n"
    "  Options take their value as \"--library PATH\" or \"--library=PATH\".\n"
    "\n"
    "Exit status: 0 when the call returned a result (also an error result), 2 when zt-host\n"
    "could not make the call (unknown command, unreadable file, library not found, no such\n"
    "reversal folder).\n"
    "With --exit-by-outcome: 0 approved (RESULT APPROVAL, e_status=approved; for cardread and\n"
    "custom any result that is not an error result), 1 not approved (declined, reversed,\n"
    "refused by the gateway), 2 an error result (RESULT ERROR with an ERRORCODE) or zt-host\n"
    "could not make the call.\n";

// True when one line of `text` (VAZI lines, ended by "\n" or "\r\n") is exactly `line`.
bool HasLine(const std::string& text, const std::string& line) {
  std::istringstream lines(text);
  std::string each;
  while (std::getline(lines, each)) {
    if (!each.empty() && each.back() == '\r') each.pop_back();
    if (each == line) return true;
  }
  return false;
}

// The exit status of --exit-by-outcome for the result of `command`, read as docs/results.md
// says: an error result first, then the XML reply's RESULT or the VAZI lines' e_status.
int OutcomeStatus(const Command& command, const std::string& result) {
  if (result.rfind("<RESULT>ERROR</RESULT><ERRORCODE>", 0) == 0) return kExitError;
  if (std::string(command.name) != "ondemand") return kExitApproved;
  const bool approved = result.find("<RESULT>APPROVAL</RESULT>") != std::string::npos ||
                        HasLine(result, "e_status=approved");
  return approved ? kExitApproved : kExitNotApproved;
}

int UsageError(const std::string& message) {
  std::cerr << "zt-host: " << message << "\n\n" << kUsage;
  return kExitUsage;  // also kExitError of --exit-by-outcome
}

std::string DropTrailingLineBreaks(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

bool ReadStream(std::istream& in, std::string* text) {
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return false;
  *text = DropTrailingLineBreaks(out.str());
  return true;
}

std::string DefaultLibraryPath() {
  const char* configured = std::getenv(kLibrarySetting);
  if (configured && *configured) return configured;
  std::error_code ec;
  const std::string folder = zthost::ExecutableDirectory();
  // Checked before the build tree: an installed zt-host must not load the library of the tree
  // it was built in.
  if (!folder.empty() && *kInstalledLibraryDir) {
    const std::string installed =
        folder + "/" + kInstalledLibraryDir + "/" + zthost::LibraryFileName();
    if (std::filesystem::is_regular_file(installed, ec)) return installed;
  }
  if (*kBuildLibrary && std::filesystem::is_regular_file(kBuildLibrary, ec)) return kBuildLibrary;
  return folder.empty() ? std::string(zthost::LibraryFileName())
                        : folder + "/" + zthost::LibraryFileName();
}

// One line per pending-reversal file of `folder`, in name order: the file name, then its
// NAME=value lines joined by blanks. Then the count.
int ListReversals(const std::string& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec))
    return UsageError("no reversal folder '" + folder + "'");
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::string line, fields;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) fields += " " + line;
    }
    std::cout << path.filename().string() << ":" << fields << "\n";
  }
  std::cout << files.size() << (files.size() == 1 ? " pending reversal" : " pending reversals")
            << " in " << folder << "\n";
  return kExitResult;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "reversals") {
    if (argc > 3) return UsageError("reversals takes at most one folder");
    return ListReversals(argc == 3 ? argv[2] : DefaultReversalFolder());
  }
  const Command* command = nullptr;
  std::string libraryPath;
  std::string parameters;
  bool haveParameters = false;
  bool exitByOutcome = false;

  zt::tools::ArgumentReader args(argc, argv);
  while (args.Next()) {
    const std::string& arg = args.name();
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return kExitResult;
    }
    if (arg == "--version") {
      zt::tools::PrintVersion("zt-host");
      return kExitResult;
    }
    if (arg == "--library") {
      if (!args.TakeValue(&libraryPath)) return UsageError("--library needs a path");
      continue;
    }
    if (arg == "--exit-by-outcome") {
      if (args.FlagHasValue()) return UsageError("--exit-by-outcome takes no value");
      exitByOutcome = true;
      continue;
    }
    if (!command) {
      for (const Command& c : kCommands)
        if (arg == c.name) command = &c;
      if (!command) return UsageError("unknown command '" + arg + "'");
      continue;
    }
    if (haveParameters) return UsageError("more than one parameter string");
    haveParameters = true;
    if (arg == "-f") {
      std::string path;
      if (!args.TakeValue(&path)) return UsageError("-f needs a file");
      std::ifstream file(path, std::ios::binary);
      if (!file || !ReadStream(file, &parameters)) return UsageError("cannot read '" + path + "'");
    } else if (arg == "-") {
      if (!ReadStream(std::cin, &parameters)) return UsageError("cannot read standard input");
    } else if (args.IsOption()) {
      return UsageError("unknown option '" + arg + "'");
    } else {
      parameters = arg;
    }
  }
  if (!command) return UsageError("no command given");

  if (libraryPath.empty()) libraryPath = DefaultLibraryPath();
  zthost::Library library;
  std::string error;
  if (!library.Open(libraryPath, &error))
    return UsageError("cannot load '" + libraryPath + "': " + error);
  const zthost::EntryPoint entry = library.Find(command->entryPoint);
  if (!entry) return UsageError(libraryPath + " does not export " + command->entryPoint);

  char* result = entry(parameters.c_str());
  const std::string text = result ? result : "";
  if (result) {
    std::fputs(result, stdout);
    zthost::FreeResult(result);
  }
  std::fputs("\n", stdout);
  std::fflush(stdout);
  return exitByOutcome ? OutcomeStatus(*command, text) : kExitResult;
}
