// zt-gateway-sim: the gateway simulator as a program. Runs until interrupted.
#include <cstdio>
#include <string>

#include "gateway_request.h"
#include "gateway_simulator.h"
#include "outcomes.h"
#include "tool_main.h"

namespace {

void PrintHelp() {
  std::printf(
      "Usage: zt-gateway-sim [--port N] [--tls-port N] [--ca-dir DIR] [--scenario FILE]\n"
      "                      [--journal FILE] [--help]\n"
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
      "  the details.\n");
}

}  // namespace

int main(int argc, char** argv) {
  zt::sim::GatewayOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      PrintHelp();
      return 0;
    } else if (arg == "--port" && hasValue) {
      if (!zt::sim::ReadPort(argv[++i], &options.port)) {
        std::fprintf(stderr, "zt-gateway-sim: bad port %s\n", argv[i]);
        return 2;
      }
    } else if (arg == "--tls-port" && hasValue) {
      if (!zt::sim::ReadPort(argv[++i], &options.tlsPort)) {
        std::fprintf(stderr, "zt-gateway-sim: bad TLS port %s\n", argv[i]);
        return 2;
      }
    } else if (arg == "--ca-dir" && hasValue) {
      options.caDir = argv[++i];
    } else if (arg == "--scenario" && hasValue) {
      options.scenarioPath = argv[++i];
    } else if (arg == "--journal" && hasValue) {
      options.journalPath = argv[++i];
    } else {
      std::fprintf(stderr, "zt-gateway-sim: unknown or incomplete option %s (see --help)\n",
                   arg.c_str());
      return 2;
    }
  }

  zt::sim::GatewaySimulator simulator(options);
  std::string error;
  if (!simulator.Start(&error)) {
    std::fprintf(stderr, "zt-gateway-sim: %s\n", error.c_str());
    return 1;
  }
  std::printf("zt-gateway-sim: listening on %s\n", simulator.url().c_str());
  if (simulator.tlsPort() > 0) {
    std::printf("zt-gateway-sim: listening on %s (CA bundle %s)\n", simulator.tlsUrl().c_str(),
                simulator.caBundlePath().c_str());
  }
  std::fflush(stdout);

  zt::sim::WaitUntilInterrupted();
  simulator.Stop();
  return 0;
}
