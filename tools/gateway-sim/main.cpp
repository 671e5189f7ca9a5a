// zt-gateway-sim: the gateway simulator as a program. Runs until interrupted.
#include <cstdio>
#include <string>

#include "command_line.h"
#include "gateway_request.h"
#include "gateway_simulator.h"
#include "outcomes.h"
#include "tool_main.h"

namespace {

// Usage goes to stdout. The magic-amount lines are generated from MagicAmounts(), so the help
// lists exactly the table the simulator applies.
void PrintHelp() {
  std::printf(
      "Usage: zt-gateway-sim [--port N] [--tls-port N] [--ca-dir DIR] [--scenario FILE]\n"
      "                      [--journal FILE] [--help] [--version]\n"
      "\n"
      "Simulates the Zentrip payment gateway for ztIngenico: answers POST /API/ztapi.aspx\n"
      "(XML payment requests and VAZI form requests) on 127.0.0.1 until interrupted.\n"
      "\n"
      "  --port N        HTTP port (default 60214, the library's local endpoint; 0 = any free)\n"
      "  --tls-port N    also serve HTTPS on port N (0 = any free port)\n"
      "  --ca-dir DIR    folder of the test certificate authority for HTTPS: ca-cert.pem,\n"
      "                  ca-key.pem, server-cert.pem, server-key.pem (server certificate for\n"
      "                  127.0.0.1 and localhost). Missing files are generated, existing ones\n"
      "                  reused. Default: a new temporary folder, removed on exit. Point the\n"
      "                  library's"
      " ZTINGENICO_CA_BUNDLE at DIR/ca-cert.pem.\n"
      "  --scenario FILE JSON scenario: rules that choose outcomes (see below)\n"
      "  --journal FILE  append every request and reply as one JSON line each, card data masked:\n"
      "                  {\"time\",\"seq\",\"transport\",\"direction\":\"request\"|\"reply\",\"type\",\n"
      "                   \"body\"[,\"event\":\"dropped\"]}; bytes outside printable ASCII as <FD>\n"
      "  --help          this text\n"
      "  --version       the version, as \"zt-gateway-sim 3.2.0\"\n"
      "  Each option takes its value as \"--port 60215\" or \"--port=60215\". A port that\n"
      "  another program (or another copy of this one) listens on is refused.\n"
      "\n"
      "Requests are parsed strictly; a malformed one gets RESULT ERROR (VAZI: e_status=error)\n"
      "with RESTEXT \"MALFORMED REQUEST: <reason>\". The simulator remembers approvals by\n"
      "ZTUNIQUEID (a VOID of an unknown or already voided id declines), tokens (STORETOKEN,\n"
      "REQUESTTOKEN, ZTTOKEN, REMOVETOKEN), the open batch (BATCHINQUIRY, CLOSE), UPDATEEMV by id\n"
      "and answers GETCONSUMERFEE with CARDTRANSACTIONAMOUNT = amount + fee (default 1.00).\n"
      "Automatic reversals (a VOID with EMVAUTOREVERSAL TRUE or a REASONCODE) get RESULT\n"
      "REVERSED instead of APPROVAL.\n"
      "\n"
      "Magic amounts (the cents of ZTSALEAMOUNT / e_amount):\n");
  // One line per table entry, with cents as two digits and a label for its scope, such as ".01
  // declined [payment types, GETCONSUMERFEE]".
  for (const zt::sim::gateway::MagicAmount& m : zt::sim::gateway::MagicAmounts()) {
    const char* scope = "";
    switch (m.scope) {
      case zt::sim::gateway::MagicScope::kSaleAndPreauth: scope = "SALE, PREAUTH"; break;
      case zt::sim::gateway::MagicScope::kPaymentTypes: scope = "payment types"; break;
      case zt::sim::gateway::MagicScope::kPaymentAndFee: scope = "payment types, GETCONSUMERFEE"; break;
      case zt::sim::gateway::MagicScope::kEveryRequest: scope = "every request, VOIDs included"; break;
    }
    std::printf("  .%02d  %s [%s]\n", m.cents, m.meaning, scope);
  }
  // The exit status text is appended through %s rather than written into the format string.
  std::printf(
      "\n"
      "Scenario file (all keys optional):\n"
      "  {\"slowReplyMs\": 5000, \"consumerFee\": \"1.00\",\n"
      "   \"rules\": [{\"type\": \"SALE\", \"amount\": \"10.00\", \"nth\": 1, \"format\": \"xml\",\n"
      "              \"times\": 1, \"outcome\": \"timeout\", \"delayMs\": 0, \"restext\": \"...\",\n"
      "              \"reply\": \"raw body\", \"fee\": \"2.00\"}]}\n"
      "  The first rule whose conditions all hold decides (nth counts requests from the start);\n"
      "  otherwise the magic amounts apply. Outcomes: approve, decline, partial, 205, retry-240,\n"
      "  timeout, no-response, drop, empty, error, reply, slow. docs/gateway-simulator.md has\n"
      "  the details.\n"
      "\n"
      "%s",
      zt::tools::kSimulatorExitStatusHelp);
}

// Reports to stderr and returns the usage exit status, so main can return the result directly.
int BadOption(const std::string& what) {
  std::fprintf(stderr, "zt-gateway-sim: %s (see --help)\n", what.c_str());
  return zt::tools::kExitUsage;
}

}  // namespace

// Options are read in order: a later repeat of an option overwrites the earlier value. --help or
// --version ends the program at once, even after other options, and the first bad option stops
// parsing.
int main(int argc, char** argv) {
  zt::sim::GatewayOptions options;
  zt::tools::ArgumentReader args(argc, argv);
  while (args.Next()) {
    const std::string& arg = args.name();
    std::string value;
    // "-h" is accepted as a short form of --help.
    if (arg == "--help" || arg == "-h") {
      PrintHelp();
      return zt::tools::kExitDone;
    } else if (arg == "--version") {
      zt::tools::PrintVersion("zt-gateway-sim");
      return zt::tools::kExitDone;
    } else if (arg == "--port" && args.TakeValue(&value)) {
      // ReadPort rejects values it cannot use as a port; the program then exits with the usage
      // status.
      if (!zt::sim::ReadPort(value.c_str(), &options.port)) return BadOption("bad port " + value);
    } else if (arg == "--tls-port" && args.TakeValue(&value)) {
      if (!zt::sim::ReadPort(value.c_str(), &options.tlsPort))
        return BadOption("bad TLS port " + value);
    } else if (arg == "--ca-dir" && args.TakeValue(&value)) {
      options.caDir = value;
    } else if (arg == "--scenario" && args.TakeValue(&value)) {
      options.scenarioPath = value;
    } else if (arg == "--journal" && args.TakeValue(&value)) {
      options.journalPath = value;
    } else {
      return BadOption("unknown or incomplete option " + arg);
    }
  }

  // Start failure, for example a port already in use, gives a separate exit status from option
  // errors.
  zt::sim::GatewaySimulator simulator(options);
  std::string error;
  if (!simulator.Start(&error)) {
    std::fprintf(stderr, "zt-gateway-sim: %s\n", error.c_str());
    return zt::tools::kExitCannotStart;
  }
  std::printf("zt-gateway-sim: listening on %s\n", simulator.url().c_str());
  // The HTTPS line and CA bundle path are printed only when tlsPort() is positive.
  if (simulator.tlsPort() > 0) {
    std::printf("zt-gateway-sim: listening on %s (CA bundle %s)\n", simulator.tlsUrl().c_str(),
                simulator.caBundlePath().c_str());
  }
  // stdout is usually fully buffered when piped, so flushing makes the listening lines visible to
  // a reading process before the program blocks.
  std::fflush(stdout);

  // Blocks until interrupted, then stops both servers before returning.
  zt::sim::WaitUntilInterrupted();
  simulator.Stop();
  return zt::tools::kExitDone;
}
