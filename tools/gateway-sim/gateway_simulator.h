// The gateway simulator: serves /API/ztapi.aspx over HTTP (and HTTPS with a test certificate
// authority it can generate), parses each request strictly, keeps a journal of transactions and
// answers by magic amount or scenario (docs/gateway-simulator.md). zt-gateway-sim wraps it as a
// program; tests run it in-process on free ports.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace zt::sim {

struct GatewayOptions {
  std::string host = "127.0.0.1";
  int port = 60214;          // HTTP; 0 picks a free port
  int tlsPort = -1;          // HTTPS; -1 off, 0 picks a free port
  std::string caDir;         // where the CA and server certificate live (generated when absent;
                             // when empty, a temporary folder removed with the simulator)
  std::string scenarioPath;  // JSON scenario file
  std::string journalPath;   // one JSON line per request and reply, card data masked
};

// A transaction the simulator's ledger holds.
struct GatewayTransaction {
  std::string id, type, trace;
  long long cents = 0;
  bool approved = false;  // false: one the gateway reported as timed out
  bool voided = false;
};

// One request and its reply, as recorded (card data masked).
struct GatewayExchange {
  std::string transport;  // "http" or "https"
  std::string request;
  std::string reply;      // "" when the connection was dropped
  std::string type;       // transaction type as parsed ("" for a malformed request)
  bool dropped = false;
  int clientPort = 0;     // the client's end of the connection that carried the request
  std::chrono::steady_clock::time_point answered;  // when the reply was ready to go out
};

class GatewaySimulator {
 public:
  explicit GatewaySimulator(GatewayOptions options);
  ~GatewaySimulator();
  GatewaySimulator(const GatewaySimulator&) = delete;
  GatewaySimulator& operator=(const GatewaySimulator&) = delete;

  bool Start(std::string* error);
  // Stops both servers; replies still waiting out a delay are abandoned.
  void Stop();
  int port() const;
  int tlsPort() const;
  // PEM file of the certificate authority that signed the HTTPS certificate.
  std::string caBundlePath() const;
  // "http://127.0.0.1:<port>/API/ztapi.aspx" and its HTTPS counterpart.
  std::string url() const;
  std::string tlsUrl() const;

  // Replaces the scenario (JSON text of docs/gateway-simulator.md) and restarts the request
  // count that rules match with "nth".
  bool LoadScenarioJson(const std::string& json, std::string* error);

  std::vector<GatewayExchange> Exchanges() const;
  // Types of the requests received since the start or ClearExchanges(), in order, each counted
  // on arrival (before any delay and its reply): "" for a malformed one.
  std::vector<std::string> ReceivedTypes() const;
  // The ledger's transactions, in the order they were made.
  std::vector<GatewayTransaction> Transactions() const;
  void ClearExchanges();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zt::sim
