// The simulator's servers and the path of one request: parse, choose the outcome, wait, answer
// from the ledger, record.
#include "gateway_simulator.h"

#include <httplib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "card_masking.h"
#include "exchange_journal.h"
#include "gateway_request.h"
#include "http_serve.h"
#include "ledger.h"
#include "outcomes.h"
#include "reply_format.h"
#include "test_authority.h"

namespace zt::sim {

using namespace gateway;

namespace {

// Both servers answer POST on this path only; url() and tlsUrl() append it.
constexpr char kPath[] = "/API/ztapi.aspx";
constexpr char kContentType[] = "text/xml";
// Caps the request body the servers accept at 1 MiB.
constexpr std::size_t kMaxRequestBytes = 1 << 20;

// Builds a directory name from two random_device draws in hex under the system temp directory.
// Only the path is made here.
std::string TemporaryCaDir() {
  std::random_device random;
  std::ostringstream name;
  name << "zt-gateway-sim-ca-" << std::hex << random() << random();
  return (std::filesystem::temp_directory_path() / name.str()).string();
}

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *text = all.str();
  return true;
}

}  // namespace

struct GatewaySimulator::Impl {
  GatewayOptions options;
  std::unique_ptr<httplib::Server> http;
  std::unique_ptr<httplib::Server> https;
  std::thread httpThread, httpsThread;
  int port = -1;
  int tlsPort = -1;
  std::string caBundle;
  std::string temporaryCaDir;  // created here, removed with the simulator

  mutable std::mutex mutex;  // guards everything below
  std::condition_variable stopped;
  bool stopping = false;
  Ledger ledger;
  Scenario scenario;
  // requestCount restarts at zero with each loaded scenario and feeds ChooseOutcome. sequence is
  // never reset and numbers journal lines for the simulator's whole life.
  long requestCount = 0;
  long sequence = 0;
  std::vector<GatewayExchange> exchanges;
  std::vector<std::string> received;
  ExchangeJournal journal;

  void Handle(const httplib::Request& req, httplib::Response& res, const char* transport);
  bool Serve(httplib::Server& server, int wantedPort, int* boundPort, std::thread* thread,
             std::string* error);
};

bool GatewaySimulator::Impl::Serve(httplib::Server& server, int wantedPort, int* boundPort,
                                   std::thread* thread, std::string* error) {
  // The transport is inferred by comparing against http. Start must therefore assign http before
  // serving it, and assign https before its own call.
  const char* transport = &server == http.get() ? "http" : "https";
  server.set_payload_max_length(kMaxRequestBytes);
  // Replies go out in small writes (a TLS record, then the next): with Nagle on, the second
  // waits for the client's delayed acknowledgement, about 40 ms. Accepted sockets inherit it.
  server.set_tcp_nodelay(true);
  server.Post(kPath, [this, transport](const httplib::Request& req, httplib::Response& res) {
    Handle(req, res, transport);
  });
  *boundPort = ServeInBackground(server, options.host, wantedPort, thread);
  if (*boundPort <= 0) {
    *error = std::string("cannot listen for ") + transport + " on " + options.host + ":" +
             std::to_string(wantedPort);
    return false;
  }
  return true;
}

void GatewaySimulator::Impl::Handle(const httplib::Request& req, httplib::Response& res,
                                    const char* transport) {
  const std::string& body = req.body;
  GatewayRequest parsed;
  std::string parseError;
  const bool wellFormed = ParseGatewayRequest(body, &parsed, &parseError);
  // The body is masked once, and only the masked copy goes to the journal and the exchanges.
  const std::string maskedRequest = MaskCardData(body);

  Outcome outcome;
  long long feeCents = 0;
  long seq = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Count, sequence and outcome are taken under one lock, so concurrent requests get distinct
    // numbers and all see the same scenario.
    const long nth = ++requestCount;
    seq = ++sequence;
    outcome = ChooseOutcome(scenario, nth, wellFormed ? &parsed : nullptr);
    feeCents = scenario.consumerFeeCents;
    received.push_back(wellFormed ? parsed.type : std::string());
  }
  const std::string type = wellFormed ? parsed.type : std::string();
  journal.Write(seq, transport, "request", type, maskedRequest, "");

  // The delay waits on stopped instead of sleeping, so Stop wakes a delayed handler at once.
  if (outcome.delayMs > 0) {
    std::unique_lock<std::mutex> lock(mutex);
    stopped.wait_for(lock, std::chrono::milliseconds(outcome.delayMs), [this] { return stopping; });
  }

  std::string reply;
  // A raw reply takes precedence even over a malformed request. A malformed request otherwise gets
  // its reply without touching the ledger.
  if (outcome.action == Action::kRawReply) {
    reply = outcome.rawReply;
  } else if (!wellFormed) {
    reply = MalformedReply(body, parseError);
  } else {
    std::lock_guard<std::mutex> lock(mutex);
    reply = RenderReply(ledger.Answer(parsed, outcome, feeCents), parsed.format);
  }
  if (outcome.action == Action::kNoResponse) reply += kNoResponseMarker;
  // The ledger has processed the request; only the answer is lost.
  if (outcome.action == Action::kEmptyBody) reply.clear();
  const bool drop = outcome.action == Action::kDrop;

  GatewayExchange exchange;
  exchange.transport = transport;
  exchange.request = maskedRequest;
  // A dropped reply is recorded as empty, since the client never receives it.
  exchange.reply = drop ? std::string() : MaskCardData(reply);
  exchange.type = type;
  exchange.dropped = drop;
  exchange.clientPort = req.remote_port;
  exchange.answered = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(mutex);
    exchanges.push_back(exchange);
  }
  journal.Write(seq, transport, "reply", type, exchange.reply, drop ? "dropped" : "");

  if (drop) {
    // Headers announce a body that never comes: the client sees the connection close mid-reply.
    res.set_content_provider(
        reply.size() + 1, kContentType,
        [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
    return;
  }
  res.set_content(reply, kContentType);
}

GatewaySimulator::GatewaySimulator(GatewayOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

GatewaySimulator::~GatewaySimulator() {
  Stop();
  if (!impl_->temporaryCaDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(impl_->temporaryCaDir, ec);
  }
}

bool GatewaySimulator::Start(std::string* error) {
  std::string ignored;
  // A null error is redirected, so every path below may assign to it.
  if (!error) error = &ignored;
  Impl& s = *impl_;
  if (!s.options.scenarioPath.empty()) {
    std::string json;
    if (!ReadFile(s.options.scenarioPath, &json)) {
      *error = "cannot read the scenario " + s.options.scenarioPath;
      return false;
    }
    // The scenario loads before any server starts, so no request is answered under an earlier
    // scenario.
    if (!LoadScenarioJson(json, error)) return false;
  }
  if (!s.journal.Open(s.options.journalPath, error)) return false;

  s.stopping = false;
  s.http = std::make_unique<httplib::Server>();
  if (!s.Serve(*s.http, s.options.port, &s.port, &s.httpThread, error)) {
    // Stop joins any thread already started, so a failed Start leaves no server running.
    Stop();
    return false;
  }
  if (s.options.tlsPort >= 0) {
    std::string dir = s.options.caDir;
    if (dir.empty()) {
      // The generated name is kept on the object, so a later Start reuses it and the destructor
      // removes it.
      if (s.temporaryCaDir.empty()) s.temporaryCaDir = TemporaryCaDir();
      dir = s.temporaryCaDir;
    }
    AuthorityFiles files;
    if (!EnsureTestAuthority(dir, &files, error)) {
      Stop();
      return false;
    }
    s.caBundle = files.caCert;
    auto server = std::make_unique<httplib::SSLServer>(files.serverCert.c_str(),
                                                       files.serverKey.c_str());
    if (!server->is_valid()) {
      *error = "cannot load the server certificate from " + dir;
      Stop();
      return false;
    }
    s.https = std::move(server);
    if (!s.Serve(*s.https, s.options.tlsPort, &s.tlsPort, &s.httpsThread, error)) {
      Stop();
      return false;
    }
  }
  return true;
}

void GatewaySimulator::Stop() {
  Impl& s = *impl_;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // stopping is set under the mutex, so a handler in Handle cannot miss it between its predicate
    // check and its wait.
    s.stopping = true;
  }
  s.stopped.notify_all();
  if (s.http) s.http->stop();
  if (s.https) s.https->stop();
  if (s.httpThread.joinable()) s.httpThread.join();
  if (s.httpsThread.joinable()) s.httpsThread.join();
  // After the reset, the null checks above skip these servers, so a second Stop from the
  // destructor only sets the flag and notifies.
  s.http.reset();
  s.https.reset();
}

int GatewaySimulator::port() const { return impl_->port; }
int GatewaySimulator::tlsPort() const { return impl_->tlsPort; }
std::string GatewaySimulator::caBundlePath() const { return impl_->caBundle; }

std::string GatewaySimulator::url() const {
  return "http://" + impl_->options.host + ":" + std::to_string(impl_->port) + kPath;
}

std::string GatewaySimulator::tlsUrl() const {
  return "https://" + impl_->options.host + ":" + std::to_string(impl_->tlsPort) + kPath;
}

bool GatewaySimulator::LoadScenarioJson(const std::string& json, std::string* error) {
  std::string ignored;
  Scenario scenario;
  if (!ParseScenario(json, &scenario, error ? error : &ignored)) return false;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->scenario = scenario;
  // Only the outcome count restarts. The new scenario sees requests from one, while sequence,
  // exchanges and the ledger are kept.
  impl_->requestCount = 0;
  return true;
}

std::vector<GatewayExchange> GatewaySimulator::Exchanges() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->exchanges;
}

std::vector<std::string> GatewaySimulator::ReceivedTypes() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->received;
}

std::vector<GatewayTransaction> GatewaySimulator::Transactions() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::vector<GatewayTransaction> out;
  // Copies the ledger's transactions under the mutex, in the ledger's own order.
  for (const std::string& id : impl_->ledger.order()) {
    const Ledger::Entry& e = impl_->ledger.entries().at(id);
    out.push_back({e.id, e.type, e.trace, e.cents, e.approved, e.voided});
  }
  return out;
}

void GatewaySimulator::ClearExchanges() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // requestCount, sequence and the ledger are left unchanged.
  impl_->exchanges.clear();
  impl_->received.clear();
}

}  // namespace zt::sim
