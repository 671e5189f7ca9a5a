// zt-pinpad-sim: the PIN pad simulator as a program (docs/pinpad-simulator.md).
#include <cstdio>
#include <string>

#include "command_line.h"
#include "pinpad_simulator.h"
#include "tool_main.h"
#include "web_server.h"

namespace {

// Used when --scenario is absent or given with no value, and printed as the help text's default.
// The simulator loads the built-in "visa-swipe" in its constructor anyway; this name is passed
// again through options.scenario only when the option appears.
constexpr const char* kDefaultScenario = "visa-swipe";

// Builds the built-in scenario list, one two-space-indented name per line. The three %s in the
// format are filled in order: default scenario, that list, then the exit-status help text. A new
// %s must be matched by an argument at the same position.
void PrintHelp() {
  std::string names;
  for (const std::string& n : zt::sim::BuiltInScenarioNames()) names += "  " + n + "\n";
  std::printf(
      "Usage: zt-pinpad-sim [--port N] [--pty] [--scenario NAME|FILE] [--journal FILE]\n"
      "                     [--web PORT] [--interactive] [--help] [--version]\n"
      "\n"
      "Simulates the PIN pad that the ztIngenico library drives: it answers every terminal\n"
      "message (unit data, configuration, variables, forms, amount, card read, PIN, ZIP, the\n"
      "EMV 33.00 to 33.05 dialogue, file write, online and offline) and plays the customer's\n"
      "part from a scenario. One library connection at a time; the next is accepted after a\n"
      "disconnect. Stop it with Ctrl-C.\n"
      "\n"
      "Options:\n"
      "  --port N          listen on 127.0.0.1:N (default 12000; 0 = any free port). A port\n"
      "                    that another program, or another copy, listens on is refused\n"
      "  --pty             serve a pseudo-terminal instead of TCP (a serial link); its path is\n"
      "                    printed on stdout as one line, \"pty: /dev/pts/5\"\n"
      "  --scenario NAME   a built-in scenario (default %s; --scenario without a value too)\n"
      "  --scenario FILE   a scenario JSON file (docs/pinpad-simulator.md)\n"
      "  --journal FILE    append one JSON line per message received and sent, card data masked\n"
      "  --web PORT        serve a page on http://127.0.0.1:PORT/ (0 = any free port) that\n"
      "                    draws the PIN pad live: its screen as the library sets it, the\n"
      "                    card, the message log (card data masked); printed on stdout as\n"
      "                    \"web: http://127.0.0.1:8080/\"\n"
      "  --interactive     you are the customer: prompts wait for the page's card panel,\n"
      "                    keypad, cancel and remove-card buttons instead of the scenario\n"
      "                    (whose terminal and faults still apply); a prompt nobody answers\n"
      "                    runs into the library's own timeout. Needs --web\n"
      "  --help            this text\n"
      "  --version         the version, as \"zt-pinpad-sim 3.2.0\"\n"
      "  Each option takes its value as \"--port 12001\" or \"--port=12001\".\n"
      "\n"
      "Built-in scenarios:\n%s"
      "\n"
      "Every message is also logged on stderr, one line each, card data masked.\n"
      "ZTINGENICO_PAUSE_SCALE (default 1) scales the customer's think time.\n"
      "\n"
      "%s"
      "\n"
      "Examples:\n"
      "  zt-pinpad-sim                          # visa-swipe on 127.0.0.1:12000\n"
      "  zt-pinpad-sim --scenario chip --journal pinpad.jsonl\n"
      "  zt-pinpad-sim --pty --scenario my-card.json\n"
      "  zt-pinpad-sim --web 8080 --interactive  # then open http://127.0.0.1:8080/\n"
      "  zt-pinpad-sim --scenario chip --web 8080 # watch a scenario run\n",
      kDefaultScenario, names.c_str(), zt::tools::kSimulatorExitStatusHelp);
}

// Reports a usage error on stderr and returns the usage exit status. Callers return its result
// straight from main, so parsing stops at the first bad option.
int BadOption(const std::string& what) {
  std::fprintf(stderr, "zt-pinpad-sim: %s (see --help)\n", what.c_str());
  return zt::tools::kExitUsage;
}

}  // namespace

// Parses the options, checks that they fit together, starts the web page before the simulator,
// prints where each listens, then blocks until interrupted.
int main(int argc, char** argv) {
  zt::sim::PinpadOptions options;
  // The program always logs every message on stderr; the journal file is added only with
  // --journal.
  options.logToStderr = true;
  // -1 means no web page. It must be negative because ReadPort accepts 0, meaning any free port.
  int webPort = -1;
  zt::tools::ArgumentReader args(argc, argv);
  while (args.Next()) {
    const std::string& arg = args.name();
    std::string value;
    if (arg == "--help" || arg == "-h") {
      PrintHelp();
      return zt::tools::kExitDone;
    } else if (arg == "--version") {
      zt::tools::PrintVersion("zt-pinpad-sim");
      return zt::tools::kExitDone;
    } else if ((arg == "--pty" || arg == "--interactive") && args.FlagHasValue()) {
      return BadOption(arg + " takes no value");
    } else if (arg == "--pty") {
      options.pty = true;
    } else if (arg == "--scenario") {
      // "--scenario" followed by no value selects kDefaultScenario.
      options.scenario = args.TakeOptionalValue(&value) ? value : kDefaultScenario;
    } else if (arg == "--port" && args.TakeValue(&value)) {
      if (!zt::sim::ReadPort(value.c_str(), &options.port)) return BadOption("bad port " + value);
    } else if (arg == "--journal" && args.TakeValue(&value)) {
      options.journalPath = value;
    } else if (arg == "--web" && args.TakeValue(&value)) {
      if (!zt::sim::ReadPort(value.c_str(), &webPort)) return BadOption("bad web port " + value);
    } else if (arg == "--interactive") {
      options.interactive = true;
    } else {
      return BadOption("unknown or incomplete option " + arg);
    }
  }

  // In interactive mode the customer's acts come only from the page's buttons, so without a web
  // port nothing could answer a prompt.
  if (options.interactive && webPort < 0) {
    return BadOption("--interactive needs --web PORT");
  }

  // The web server is registered as observer before the simulator is built, so it sees the first
  // message. It is started first, so a bad web port ends the program before any library can
  // connect.
  zt::sim::PinpadWebServer web;
  if (webPort >= 0) options.observer = &web;
  zt::sim::PinpadSimulator simulator(options);
  std::string error;
  if (webPort >= 0 && !web.Start(&simulator, webPort, &error)) {
    std::fprintf(stderr, "zt-pinpad-sim: %s\n", error.c_str());
    return zt::tools::kExitCannotStart;
  }
  if (!simulator.Start(&error)) {
    std::fprintf(stderr, "zt-pinpad-sim: %s\n", error.c_str());
    return zt::tools::kExitCannotStart;
  }
  // Scripts read the pty path or the TCP address from stdout. port() reports the listener's real
  // port, so "--port 0" prints the port actually chosen.
  if (options.pty) {
    std::printf("pty: %s\n", simulator.ptyPath().c_str());
  } else {
    std::printf("listening: %s:%d\n", options.host.c_str(), simulator.port());
  }
  if (webPort >= 0) std::printf("web: http://127.0.0.1:%d/\n", web.port());
  // Flushed because stdout is fully buffered when piped; a script waiting for these lines would
  // otherwise not see them until exit.
  std::fflush(stdout);

  // The simulator is stopped first: its threads are joined there, so no observer call reaches the
  // web server after web.Stop.
  zt::sim::WaitUntilInterrupted();
  simulator.Stop();
  web.Stop();
  return zt::tools::kExitDone;
}
