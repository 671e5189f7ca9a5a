// zt-pinpad-sim: the PIN pad simulator as a program (docs/pinpad-simulator.md).
#include <cstdio>
#include <string>

#include "pinpad_simulator.h"
#include "tool_main.h"

namespace {

constexpr const char* kDefaultScenario = "visa-swipe";

void PrintHelp() {
  std::string names;
  for (const std::string& n : zt::sim::BuiltInScenarioNames()) names += "  " + n + "\n";
  std::printf(
      "Usage: zt-pinpad-sim [--port N] [--pty] [--scenario NAME|FILE] [--journal FILE] [--help]\n"
      "\n"
      "Simulates the PIN pad that the ztIngenico library drives: it answers every terminal\n"
      "message (unit data, configuration, variables, forms, amount, card read, PIN, ZIP, the\n"
      "EMV 33.00 to 33.05 dialogue, file write, online and offline) and plays the customer's\n"
      "part from a scenario. One library connection at a time; the next is accepted after a\n"
      "disconnect. Stop it with Ctrl-C.\n"
      "\n"
      "Options:\n"
      "  --port N          listen on 127.0.0.1:N (default 12000)\n"
      "  --pty             serve a pseudo-terminal instead of TCP (a serial link); its path is\n"
      "                    printed on stdout as one line, \"pty: /dev/pts/5\"\n"
      "  --scenario NAME   a built-in scenario (default %s; --scenario without a value too)\n"
      "  --scenario FILE   a scenario JSON file (docs/pinpad-simulator.md)\n"
      "  --journal FILE    append one JSON line per message received and sent, card data masked\n"
      "  --help            this text\n"
      "\n"
      "Built-in scenarios:\n%s"
      "\n"
      "Every message is also logged on stderr, one line each, card data masked.\n"
      "ZTINGENICO_PAUSE_SCALE (default 1) scales the customer's think time.\n"
      "\n"
      "Examples:\n"
      "  zt-pinpad-sim                          # visa-swipe on 127.0.0.1:12000\n"
      "  zt-pinpad-sim --scenario chip --journal pinpad.jsonl\n"
      "  zt-pinpad-sim --pty --scenario my-card.json\n",
      kDefaultScenario, names.c_str());
}

bool IsOption(const std::string& s) { return s.size() > 2 && s.compare(0, 2, "--") == 0; }

}  // namespace

int main(int argc, char** argv) {
  zt::sim::PinpadOptions options;
  options.logToStderr = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc && !IsOption(argv[i + 1]);
    if (arg == "--help" || arg == "-h") {
      PrintHelp();
      return 0;
    } else if (arg == "--pty") {
      options.pty = true;
    } else if (arg == "--scenario") {
      options.scenario = hasValue ? argv[++i] : kDefaultScenario;
    } else if (arg == "--port" && hasValue) {
      if (!zt::sim::ReadPort(argv[++i], &options.port)) {
        std::fprintf(stderr, "zt-pinpad-sim: bad port %s\n", argv[i]);
        return 2;
      }
    } else if (arg == "--journal" && hasValue) {
      options.journalPath = argv[++i];
    } else {
      std::fprintf(stderr, "zt-pinpad-sim: unknown or incomplete option %s (see --help)\n",
                   arg.c_str());
      return 2;
    }
  }

  zt::sim::PinpadSimulator simulator(options);
  std::string error;
  if (!simulator.Start(&error)) {
    std::fprintf(stderr, "zt-pinpad-sim: %s\n", error.c_str());
    return 1;
  }
  if (options.pty) {
    std::printf("pty: %s\n", simulator.ptyPath().c_str());
  } else {
    std::printf("listening: %s:%d\n", options.host.c_str(), simulator.port());
  }
  std::fflush(stdout);

  zt::sim::WaitUntilInterrupted();
  simulator.Stop();
  return 0;
}
