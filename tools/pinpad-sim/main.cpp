// zt-pinpad-sim: the PIN pad simulator as a program (docs/pinpad-simulator.md).
#include <cstdio>
#include <string>

#include "pinpad_simulator.h"
#include "tool_main.h"
#include "web_server.h"

namespace {

constexpr const char* kDefaultScenario = "visa-swipe";

void PrintHelp() {
  std::string names;
  for (const std::string& n : zt::sim::BuiltInScenarioNames()) names += "  " + n + "\n";
  std::printf(
      "Usage: zt-pinpad-sim [--port N] [--pty] [--scenario NAME|FILE] [--journal FILE]\n"
      "                     [--web PORT] [--interactive] [--help]\n"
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
      "  --web PORT        serve a page on http://127.0.0.1:PORT/ (0 = any free port) that\n"
      "                    draws the PIN pad live: its screen as the library sets it, the\n"
      "                    card, the message log (card data masked); printed on stdout as\n"
      "                    \"web: http://127.0.0.1:8080/\"\n"
      "  --interactive     you are the customer: prompts wait for the page's card panel,\n"
      "                    keypad, cancel and remove-card buttons instead of the scenario\n"
      "                    (whose terminal and faults still apply); a prompt nobody answers\n"
      "                    runs into the library's own timeout. Needs --web\n"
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
      "  zt-pinpad-sim --pty --scenario my-card.json\n"
      "  zt-pinpad-sim --web 8080 --interactive  # then open http://127.0.0.1:8080/\n"
      "  zt-pinpad-sim --scenario chip --web 8080 # watch a scenario run\n",
      kDefaultScenario, names.c_str());
}

bool IsOption(const std::string& s) { return s.size() > 2 && s.compare(0, 2, "--") == 0; }

}  // namespace

int main(int argc, char** argv) {
  zt::sim::PinpadOptions options;
  options.logToStderr = true;
  int webPort = -1;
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
    } else if (arg == "--web" && hasValue) {
      if (!zt::sim::ReadPort(argv[++i], &webPort)) {
        std::fprintf(stderr, "zt-pinpad-sim: bad web port %s\n", argv[i]);
        return 2;
      }
    } else if (arg == "--interactive") {
      options.interactive = true;
    } else {
      std::fprintf(stderr, "zt-pinpad-sim: unknown or incomplete option %s (see --help)\n",
                   arg.c_str());
      return 2;
    }
  }

  if (options.interactive && webPort < 0) {
    std::fprintf(stderr, "zt-pinpad-sim: --interactive needs --web PORT (see --help)\n");
    return 2;
  }

  zt::sim::PinpadWebServer web;
  if (webPort >= 0) options.observer = &web;
  zt::sim::PinpadSimulator simulator(options);
  std::string error;
  if (webPort >= 0 && !web.Start(&simulator, webPort, &error)) {
    std::fprintf(stderr, "zt-pinpad-sim: %s\n", error.c_str());
    return 1;
  }
  if (!simulator.Start(&error)) {
    std::fprintf(stderr, "zt-pinpad-sim: %s\n", error.c_str());
    return 1;
  }
  if (options.pty) {
    std::printf("pty: %s\n", simulator.ptyPath().c_str());
  } else {
    std::printf("listening: %s:%d\n", options.host.c_str(), simulator.port());
  }
  if (webPort >= 0) std::printf("web: http://127.0.0.1:%d/\n", web.port());
  std::fflush(stdout);

  zt::sim::WaitUntilInterrupted();
  simulator.Stop();
  web.Stop();
  return 0;
}
