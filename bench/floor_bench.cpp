// How close each kind of call comes to the time it cannot avoid. Every sale path and a REFUND go
// through the C entry point against the PIN pad and gateway simulators at pause scale 1; each
// row prints the call's wall time, its floor and their ratio. The floor is measured in the same
// run, never typed in:
//   - the fixed pauses the library asked for during the call (the platform's pause ledger),
//   - the think time the PIN pad simulator gave the answers it sent during the call,
//     counted once where a pause and a pending answer overlap (the union of both),
//   - the gateway round trips: a plain libcurl post of each request the gateway received,
//     with the library's headers, to the same simulator, right after the call;
//   - the outcome journal's durable writes of the call's one money-moving post (its entry
//     written before the post, rewritten with the reply, removed once the result is out), made
//     with the same functions in the same folder, right after the call.
// Each sale row also shows its outcome to return: from the moment the result is final (the
// gateway's last answer of the call, or the customer's last act when that comes later, such as
// taking a chip card out) to the call's return; the PIN pad's closing steps run
// behind the result. A second table runs each sale once more with those steps inside the call
// (ZTINGENICO_CLOSE_BEFORE_RETURN=1) and checks that the PIN pad saw the same messages and the
// library made the same pauses.
// A last row downloads a 64 MiB file to a PIN pad simulator program and prints how much the
// process's peak memory grew meanwhile.
//
// Linux only: it spawns the simulator program and reads /proc/self/status.
#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "gateway/gateway_texts.h"
#include "gateway/outcome_journal.h"
#include "gateway_simulator.h"
#include "pinpad_simulator.h"
#include "platform/durable_file.h"
#include "platform/pause_ledger.h"
#include "record/call_gate.h"
#include "terminal_library/message_catalogue.h"
#include "text/text_helpers.h"
#include "ztIngenico.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr double kSaleTarget = 1.01;
constexpr double kRefundTarget = 1.10;
constexpr double kMemoryLimitMiB = 1.0;
// From the gateway's last answer to the call's return, at most.
constexpr double kOutcomeToReturnTargetMs = 50;
// Between the same two PIN pad messages, with the closing steps behind or inside the call: the
// shortest pause is 100 ms, so a changed one shows above this; a busy machine's scheduling
// stays below it.
constexpr double kGapToleranceMs = 50;
// Plain posts per gateway request of a sale: their median is that request's round trip.
constexpr int kPostsPerRequest = 5;
// REFUND calls made and thrown away first (connection set-up, first file opens).
constexpr int kRefundWarmUp = 5;

const char kPassword[] = "bench-pass";
const std::string kCredentials = std::string("<ZTCLIENTID>bench-client</ZTCLIENTID>") +
                                 "<ZTKEY>bench-key</ZTKEY><ZTUSER>bench-user</ZTUSER>" +
                                 "<ZTPASS>" + kPassword + "</ZTPASS>";

struct SalePath {
  const char* name;
  const char* scenario;  // built-in PIN pad scenario
  const char* keys;      // request keys beyond the common ones
};
const SalePath kSalePaths[] = {
    {"swipe", "visa-swipe", ""},
    {"keyed with ZIP", "keyed", "<ALLOWZIP>1</ALLOWZIP>"},
    {"debit with PIN", "debit-swipe", "<ISDEBIT>1</ISDEBIT>"},
    {"contact chip", "chip", ""},
    {"contactless", "contactless", ""},
    {"Quick Chip", "quickchip", ""},
};

struct Options {
  int saleRounds = 3;
  int refundRounds = 201;
  int downloadMiB = 64;
  std::string pinpadProgram = ZT_PINPAD_SIM_PROGRAM;
};

void PrintHelp() {
  std::printf(
      "Usage: floor_bench [--short] [--rounds N] [--refund-rounds N] [--download-mib N]\n"
      "                   [--pinpad-sim PATH] [--help]\n"
      "\n"
      "Runs every sale path (swipe, keyed with ZIP, debit with PIN, contact chip, contactless,\n"
      "Quick Chip) and a REFUND through Ext_Ingenico_ProcessOnDemand against the PIN pad and\n"
      "gateway simulators (in this process) at pause scale 1, and prints for each its wall time,\n"
      "its floor and the ratio. The floor is the pauses the library asked for (its pause\n"
      "ledger), the simulator's answer delays (counted once where they overlap a pause), and a\n"
      "plain libcurl post of each request the gateway received (as it recorded them: card data\n"
      "masked, the password put back), and the outcome journal's durable writes for the call's\n"
      "post (an entry written twice and removed, in the journal's folder). Sales show the\n"
      "median of their rounds, REFUND the median of its rounds against the median plain post\n"
      "with its journal writes. Then a file download through\n"
      "Ext_Ingenico_ZtCustom (FILEWRITE) to a PIN pad simulator program prints the growth of\n"
      "this process's peak memory.\n"
      "\n"
      "Each sale also shows its outcome to return: from the gateway's last answer (or the\n"
      "customer's last act, when later) to the call's return (target at most %.0f ms), the PIN\n"
      "pad's closing steps running behind the result.\n"
      "Then each sale runs once more with those steps inside the call\n"
      "(ZTINGENICO_CLOSE_BEFORE_RETURN=1): the PIN pad must see the same messages and the\n"
      "library make the same pauses, the time between two messages differing by at most %.0f ms.\n"
      "\n"
      "A ratio above its target (sales %.2f, REFUND %.2f), an outcome to return above its target,\n"
      "a closing check that fails or a memory growth of %.0f MiB or more is printed as a\n"
      "WARNING; the exit status is 0 unless a call fails or the set-up does.\n"
      "\n"
      "Options:\n"
      "  --short             one round of each sale, 201 REFUND rounds and a 16 MiB download\n"
      "                      (the test command; later options override)\n"
      "  --rounds N          rounds of each sale (default 3)\n"
      "  --refund-rounds N   REFUND rounds (default 201)\n"
      "  --download-mib N    size of the downloaded file in MiB (default 64; 0 skips the row)\n"
      "  --pinpad-sim PATH   the zt-pinpad-sim program for the download (default: the build's)\n"
      "  --help              this text\n"
      "\n"
      "The pause scale is set to 1 whatever ZTINGENICO_PAUSE_SCALE says. Trace files and\n"
      "receipts go to a temporary folder that is removed at the end.\n",
      kOutcomeToReturnTargetMs, kGapToleranceMs, kSaleTarget, kRefundTarget, kMemoryLimitMiB);
}

bool ReadCount(const char* text, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 0 || v > 100000) return false;
  *out = static_cast<int>(v);
  return true;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Total length of the union of [start, end) spans, clipped to [from, to].
struct Span {
  Clock::time_point start, end;
};
double UnionMs(std::vector<Span> spans, Clock::time_point from, Clock::time_point to) {
  for (Span& s : spans) {
    s.start = std::max(s.start, from);
    s.end = std::min(s.end, to);
  }
  spans.erase(
      std::remove_if(spans.begin(), spans.end(), [](const Span& s) { return s.end <= s.start; }),
      spans.end());
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.start < b.start; });
  double total = 0;
  Clock::time_point coveredTo = from;
  for (const Span& s : spans) {
    const Clock::time_point start = std::max(s.start, coveredTo);
    if (s.end > start) {
      total += Millis(s.end - start).count();
      coveredTo = s.end;
    }
  }
  return total;
}

// ---- plain post ---------------------------------------------------------------------------------
size_t Collect(char* data, size_t size, size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

// One POST of `body` as the library sends it (its headers and user agent); returns the wall
// time in ms, or -1 when the post failed. `reply` receives the body.
double PlainPost(const std::string& url, const std::string& body, std::string* reply) {
  reply->clear();
  const Clock::time_point start = Clock::now();
  CURL* easy = curl_easy_init();
  if (!easy) return -1;
  curl_slist* headers = nullptr;
  for (const char* h : zt::gateway::kRequestHeaders) headers = curl_slist_append(headers, h);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, zt::gateway::kUserAgent);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, reply);
  const CURLcode rc = curl_easy_perform(easy);
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  const double ms = Millis(Clock::now() - start).count();
  return rc == CURLE_OK ? ms : -1;
}

// The gateway simulator records requests with card data and the password masked. The password
// is ours and goes back in; masked card data keeps its place and nearly its length.
std::string Unmasked(const std::string& request) {
  std::string out = request;
  const std::string masked = "<ZTPASS>****</ZTPASS>";
  const std::size_t at = out.find(masked);
  if (at != std::string::npos)
    out.replace(at, masked.size(), std::string("<ZTPASS>") + kPassword + "</ZTPASS>");
  return out;
}

// ---- one call
// -------------------------------------------------------------------------------------
struct CallTimes {
  bool ok = false;
  std::string result;
  double wallMs = 0;
  double pausesMs = 0;   // sum of the ledger
  double answersMs = 0;  // union of the simulator's answer delays
  double overlapMs = 0;  // pauses and answer delays at the same time
  double gatewayMs = 0;  // plain posts of the same requests
  double journalMs = 0;  // the journal's writes for one post
  int requests = 0;
  double outcomeMs = -1;  // from the gateway's last answer to the return; -1: no answer
  // What the PIN pad received through the end of the closing steps, when each came, and the
  // lengths of the pauses made meanwhile.
  std::vector<std::string> messages;
  std::vector<Clock::time_point> messageTimes;
  std::vector<long long> pauseUs;
  std::string note;
};

// The PIN pad messages of a call: number, and the values of those that show or end something.
// The variable read that the link's own thread sends when it connects is left out: that thread
// picks its moment among the flow's first messages.
class MessageRecorder : public zt::sim::PinpadObserver {
 public:
  void MessageSeen(zt::sim::Direction direction, const zt::wire::Message& message,
                   std::int32_t) override {
    if (direction != zt::sim::Direction::kReceived ||
        message.number == zt::kMsgGetVariable)
      return;
    std::string line = std::to_string(message.number);
    if (message.number == zt::kMsgForm || message.number == zt::kMsgSetVariable ||
        message.number == zt::kMsgOffline)
      for (const auto& p : message.params) line += " " + std::to_string(p.id) + "=" + p.value;
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
    times_.push_back(Clock::now());
  }
  void LinkChanged(bool) override {}
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
    times_.clear();
  }
  void Take(std::vector<std::string>* lines, std::vector<Clock::time_point>* times) {
    std::lock_guard<std::mutex> lock(mutex_);
    *lines = lines_;
    *times = times_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<Clock::time_point> times_;
};

class Bench {
 public:
  bool Start(std::string* error) {
    zt::sim::PinpadOptions p;
    p.port = 0;
    p.observer = &recorder_;
    pinpad_ = std::make_unique<zt::sim::PinpadSimulator>(p);
    if (!pinpad_->Start(error)) return false;
    zt::sim::GatewayOptions g;
    g.port = 0;
    gateway_ = std::make_unique<zt::sim::GatewaySimulator>(g);
    if (!gateway_->Start(error)) return false;
    url_ = gateway_->url();
    setenv("ZTINGENICO_TERMINAL_PORT", std::to_string(pinpad_->port()).c_str(), 1);
    setenv("ZTINGENICO_LOCAL_URL", url_.c_str(), 1);
    return true;
  }

  void Stop() {
    if (pinpad_) pinpad_->Stop();
    if (gateway_) gateway_->Stop();
  }

  // One sale: the call, then the plain posts of what the gateway received.
  CallTimes Sale(const SalePath& path) {
    CallTimes t;
    std::string error;
    if (!pinpad_->LoadScenario(path.scenario, &error)) {
      t.note = error;
      return t;
    }
    const std::string params =
        "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>SALE</TRANSTYPE><CONNECTTO>127.0.0.1</CONNECTTO>" +
        kCredentials + "<AMOUNT>12.50</AMOUNT><URL>2</URL><RECEIPT>1</RECEIPT>" + path.keys;
    Call(params, &t);
    t.ok = zt::TagValue(t.result, "RESULT") == "APPROVAL";
    if (!t.ok) t.note = t.result;
    // The gateway's part: each request it received, posted plainly a few times.
    for (const zt::sim::GatewayExchange& e : gateway_->Exchanges()) {
      std::vector<double> posts;
      std::string reply;
      for (int i = 0; i < kPostsPerRequest; ++i) {
        const double ms = PlainPost(url_, Unmasked(e.request), &reply);
        if (ms >= 0) posts.push_back(ms);
      }
      t.gatewayMs += Median(posts);
      ++t.requests;
    }
    t.journalMs = JournalWrites();
    return t;
  }

  // What the outcome journal writes durably for one money-moving post: its entry before the
  // post, the entry again with the reply, and its removal when the result is handed over.
  static double JournalWrites() {
    zt::JournalEntry e;
    e.name = "floor-bench.entry";
    e.state = zt::kJournalSent;
    e.type = "SALE";
    e.trace = "BENCH00000000";
    e.amount = "12.50";
    e.endpoint = "http://127.0.0.1/API/ztapi.aspx";
    e.clientId = e.user = "bench";
    e.format = "XML";
    e.time = "2026-01-01 00:00:00";
    const std::string path = zt::JournalDirectory() + zt::platform::kPathSeparator + e.name;
    std::string error;
    const Clock::time_point start = Clock::now();
    zt::platform::WriteDurableFile(path, zt::EntryText(e), &error);
    e.state = zt::kJournalAnswered;
    e.uniqueId = "1234567";
    e.result = "APPROVAL";
    zt::platform::WriteDurableFile(path, zt::EntryText(e), &error);
    zt::platform::RemoveDurableFile(path);
    return Millis(Clock::now() - start).count();
  }

  // REFUND calls alternating with plain posts of the request each one sent, and the journal's
  // writes for it.
  bool Refund(int rounds, double* wallMs, double* postMs, std::string* note) {
    const std::string params = "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>REFUND</TRANSTYPE>" + kCredentials +
                               "<AMOUNT>12.50</AMOUNT><URL>2</URL>";
    std::vector<double> walls, posts;
    for (int i = 0; i < kRefundWarmUp + rounds; ++i) {
      CallTimes t;
      Call(params, &t);
      if (zt::TagValue(t.result, "RESULT") != "APPROVAL") {
        *note = t.result;
        return false;
      }
      const auto exchanges = gateway_->Exchanges();
      if (exchanges.size() != 1) {
        *note = "the REFUND sent " + std::to_string(exchanges.size()) + " requests";
        return false;
      }
      std::string reply;
      const double post = PlainPost(url_, Unmasked(exchanges[0].request), &reply);
      if (post < 0 || zt::TagValue(reply, "RESULT") != "APPROVAL") {
        *note = "the plain post failed: " + reply;
        return false;
      }
      const double journal = JournalWrites();
      if (i < kRefundWarmUp) continue;
      walls.push_back(t.wallMs);
      posts.push_back(post + journal);
    }
    *wallMs = Median(walls);
    *postMs = Median(posts);
    return true;
  }

 private:
  // The call through the C entry point, with what the floor needs from this call alone.
  void Call(const std::string& params, CallTimes* t) {
    pinpad_->ClearAnswerDelays();
    gateway_->ClearExchanges();
    recorder_.Clear();
    zt::platform::ClearPauseLedger();
    const Clock::time_point start = Clock::now();
    char* result = Ext_Ingenico_ProcessOnDemand(params.c_str());
    const Clock::time_point end = Clock::now();
    t->result = result ? result : "";
    std::free(result);
    t->wallMs = Millis(end - start).count();
    // The PIN pad's closing steps end before anything is read, and before the next call.
    zt::AwaitClosingSteps();
    recorder_.Take(&t->messages, &t->messageTimes);
    bool answered = false;
    Clock::time_point lastAnswer;
    for (const zt::sim::GatewayExchange& e : gateway_->Exchanges()) {
      if (answered && e.answered <= lastAnswer) continue;
      lastAnswer = e.answered;
      answered = true;
    }
    // The customer's last act may come later (a chip card taken out while the gateway answers).
    for (const auto& a : pinpad_->AnswerDelays())
      if (answered && a.due > lastAnswer && a.due <= end) lastAnswer = a.due;
    if (answered) t->outcomeMs = Millis(end - lastAnswer).count();

    // The floor counts the pauses made during the call, not those of the steps behind it.
    std::vector<Span> pauses, answers;
    for (const zt::platform::PauseEntry& p : zt::platform::PauseLedger()) {
      pauses.push_back({p.start, p.start + p.length});
      t->pauseUs.push_back(p.length.count());
    }
    t->pausesMs = UnionMs(pauses, start, end);
    for (const auto& a : pinpad_->AnswerDelays()) answers.push_back({a.from, a.due});
    t->answersMs = UnionMs(answers, start, end);
    std::vector<Span> both = pauses;
    both.insert(both.end(), answers.begin(), answers.end());
    t->overlapMs = UnionMs(pauses, start, end) + t->answersMs - UnionMs(both, start, end);
  }

  MessageRecorder recorder_;  // declared first: the simulator holds it until it is destroyed
  std::unique_ptr<zt::sim::PinpadSimulator> pinpad_;
  std::unique_ptr<zt::sim::GatewaySimulator> gateway_;
  std::string url_;
};

// The closing check of one path: the same PIN pad messages and pauses with the steps behind the
// result (`behind`) as inside the call (`inside`). Returns "" or what differs; `largestGapMs`
// receives the largest difference between the times from one message to the next.
std::string CompareClosing(const CallTimes& behind, const CallTimes& inside,
                           double* largestGapMs) {
  *largestGapMs = 0;
  if (behind.messages != inside.messages)
    return "the PIN pad saw other messages (" + std::to_string(behind.messages.size()) + " vs " +
           std::to_string(inside.messages.size()) + ")";
  if (behind.pauseUs != inside.pauseUs)
    return "the library paused otherwise (" + std::to_string(behind.pauseUs.size()) + " vs " +
           std::to_string(inside.pauseUs.size()) + " pauses)";
  for (std::size_t i = 1; i < behind.messageTimes.size(); ++i) {
    const double a = Millis(behind.messageTimes[i] - behind.messageTimes[i - 1]).count();
    const double b = Millis(inside.messageTimes[i] - inside.messageTimes[i - 1]).count();
    *largestGapMs = std::max(*largestGapMs, std::abs(a - b));
  }
  return "";
}

// ---- download
// ------------------------------------------------------------------------------------- A value in
// kB from /proc/self/status ("VmHWM", "VmRSS"); -1 when absent.
long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  return -1;
}

// Sets the peak to the present size, so that the next peak is this call's own.
bool ResetPeakMemory() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

// The simulator program on a free port; its pid and port, or false.
bool SpawnPinpad(const std::string& program, pid_t* pid, int* port, std::string* error) {
  int out[2];
  if (pipe(out) != 0) {
    *error = "pipe failed";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  // It logs every message on stderr: tens of thousands of lines for a large file.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {program, "--port", "0"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  const int rc = posix_spawn(pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    *error = "cannot start " + program + ": " + std::strerror(rc);
    return false;
  }
  // "listening: 127.0.0.1:PORT"
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  const std::size_t colon = line.rfind(':');
  if (line.rfind("listening: ", 0) != 0 || colon == std::string::npos) {
    *error = program + " did not start: \"" + line + "\"";
    kill(*pid, SIGTERM);
    waitpid(*pid, nullptr, 0);
    return false;
  }
  *port = std::atoi(line.c_str() + colon + 1);
  return true;
}

// Writes `mib` MiB of random bytes (about an eighth of them escaped on the way) a piece at a
// time, so that the file never sits in this process's memory.
bool WriteLargeFile(const std::string& path, int mib) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::mt19937 random(20240530);
  std::vector<char> piece(1 << 20);
  for (int i = 0; i < mib; ++i) {
    for (char& c : piece) c = static_cast<char>(random() & 0xFF);
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  }
  return static_cast<bool>(out);
}

bool Download(const Options& o, const std::string& dir) {
  const std::string name = "bench-download.bin";
  if (!WriteLargeFile(dir + "/" + name, o.downloadMiB)) {
    std::printf("download: cannot write the %d MiB file\n", o.downloadMiB);
    return false;
  }
  pid_t pid = 0;
  int port = 0;
  std::string error;
  if (!SpawnPinpad(o.pinpadProgram, &pid, &port, &error)) {
    std::printf("download: %s\n", error.c_str());
    return false;
  }
  const std::string inProcessPort = getenv("ZTINGENICO_TERMINAL_PORT");
  setenv("ZTINGENICO_TERMINAL_PORT", std::to_string(port).c_str(), 1);

  const bool peakReset = ResetPeakMemory();
  const long before = peakReset ? StatusKb("VmRSS") : StatusKb("VmHWM");
  zt::platform::ClearPauseLedger();
  const std::string params = "FILEWRITE|127.0.0.1|" + dir + "/|" + name;
  const Clock::time_point start = Clock::now();
  char* result = Ext_Ingenico_ZtCustom(params.c_str());
  const double wallMs = Millis(Clock::now() - start).count();
  const long peak = StatusKb("VmHWM");
  const std::string text = result ? result : "";
  std::free(result);
  double pausesMs = 0;
  for (const auto& p : zt::platform::PauseLedger()) pausesMs += Millis(p.length).count();

  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  setenv("ZTINGENICO_TERMINAL_PORT", inProcessPort.c_str(), 1);

  const std::string arrived = zt::TagValue(text, "P62_RES_FILE_LENGTH");
  const long long size = static_cast<long long>(o.downloadMiB) << 20;
  if (zt::TagValue(text, "P62_RES_STATUS") != "0" || arrived != std::to_string(size)) {
    std::printf("download %d MiB: FAILED: %s\n", o.downloadMiB, text.c_str());
    return false;
  }
  const double growthMiB = (peak - before) / 1024.0;
  std::printf("download %3d MiB  wall %9.1f ms (pauses %.1f ms)  peak memory growth %.2f MiB%s\n",
              o.downloadMiB, wallMs, pausesMs, growthMiB,
              peakReset ? "" : " (peak not resettable: growth over the earlier peak)");
  if (growthMiB >= kMemoryLimitMiB)
    std::printf("WARNING: the download raised the peak memory by %.2f MiB (limit %.0f MiB)\n",
                growthMiB, kMemoryLimitMiB);
  return true;
}

void PrintRow(const char* name, double wall, double floor, double target, const CallTimes* parts) {
  const double ratio = floor > 0 ? wall / floor : 0;
  std::printf("%-16s %10.2f %10.2f %7.4f %6.2f", name, wall, floor, ratio, target);
  if (parts)
    std::printf(" %10.2f %10.2f %9.2f %9.2f (%d) %9.2f %9.2f", parts->pausesMs, parts->answersMs,
                parts->overlapMs, parts->gatewayMs, parts->requests, parts->journalMs,
                parts->outcomeMs);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--help" || a == "-h") {
      PrintHelp();
      return 0;
    } else if (a == "--short") {
      // A REFUND round takes half a millisecond, so the short bench runs as many as the full
      // one: the median of 21 rounds moved by a tenth from one run to the next.
      o.saleRounds = 1;
      o.refundRounds = 201;
      o.downloadMiB = 16;
    } else if (a == "--rounds" && hasValue && ReadCount(argv[i + 1], &o.saleRounds)) {
      ++i;
    } else if (a == "--refund-rounds" && hasValue && ReadCount(argv[i + 1], &o.refundRounds)) {
      ++i;
    } else if (a == "--download-mib" && hasValue && ReadCount(argv[i + 1], &o.downloadMiB)) {
      ++i;
    } else if (a == "--pinpad-sim" && hasValue) {
      o.pinpadProgram = argv[++i];
    } else {
      std::fprintf(stderr, "floor_bench: unknown or incomplete option %s (see --help)\n",
                   a.c_str());
      return 2;
    }
  }

  // Before anything reads it: the floor is about the real pauses.
  setenv("ZTINGENICO_PAUSE_SCALE", "1", 1);
  // Held for the whole run, as any program that uses libcurl does; the library's own set-up
  // around each post then costs what it costs in such a host.
  curl_global_init(CURL_GLOBAL_ALL);

  char pattern[] = "/tmp/zt-floor-bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("floor_bench: mkdtemp");
    return 1;
  }
  const std::string dir = pattern;
  std::filesystem::create_directory(dir + "/Logs");
  std::filesystem::create_directory(dir + "/Receipts");
  // The journal in the run's own folder, where the floor's journal writes go too.
  setenv("ZTINGENICO_STATE_DIR", (dir + "/state").c_str(), 1);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);

  Bench bench;
  std::string error;
  int status = 0;
  if (!bench.Start(&error)) {
    std::fprintf(stderr, "floor_bench: %s\n", error.c_str());
    status = 1;
  }
  zt::platform::RecordPauses(true);

  std::vector<std::string> warnings;
  if (status == 0) {
    // Untimed: the first calls of a process pay for what it sets up once (the HTTP client,
    // the time zone, the first trace file).
    double unusedWall = 0, unusedPost = 0;
    std::string unusedNote;
    bench.Refund(0, &unusedWall, &unusedPost, &unusedNote);
    std::printf(
        "floor bench: pause scale 1, median of %d round(s) per sale, REFUND median of %d\n"
        "floor = pauses + PIN pad answer delays - their overlap + plain posts of the same "
        "requests (count) + the journal's writes\n\n",
        o.saleRounds, o.refundRounds);
    std::printf("%-16s %10s %10s %7s %6s %10s %10s %9s %9s     %9s %9s\n", "path", "wall ms",
                "floor ms", "ratio", "target", "pauses", "answers", "overlap", "gateway",
                "journal", "to return");
    std::vector<std::pair<const SalePath*, CallTimes>> behind;
    for (const SalePath& path : kSalePaths) {
      if (o.saleRounds == 0) break;
      std::vector<double> walls, floors, outcomes;
      CallTimes last;
      for (int round = 0; round < o.saleRounds; ++round) {
        last = bench.Sale(path);
        if (!last.ok) break;
        walls.push_back(last.wallMs);
        floors.push_back(last.pausesMs + last.answersMs - last.overlapMs + last.gatewayMs +
                         last.journalMs);
        outcomes.push_back(last.outcomeMs);
      }
      if (!last.ok) {
        std::printf("%-16s FAILED: %s\n", path.name, last.note.c_str());
        status = 1;
        continue;
      }
      const double wall = Median(walls), floor = Median(floors), outcome = Median(outcomes);
      last.outcomeMs = outcome;
      PrintRow(path.name, wall, floor, kSaleTarget, &last);
      if (wall > floor * kSaleTarget)
        warnings.push_back(std::string(path.name) + " ratio " + std::to_string(wall / floor) +
                           " is above its target");
      if (outcome > kOutcomeToReturnTargetMs)
        warnings.push_back(std::string(path.name) + " outcome to return " +
                           std::to_string(outcome) + " ms is above its target");
      behind.emplace_back(&path, last);
    }
    double wall = 0, post = 0;
    std::string note;
    if (o.refundRounds > 0) {
      if (bench.Refund(o.refundRounds, &wall, &post, &note)) {
        PrintRow("REFUND", wall, post, kRefundTarget, nullptr);
        if (wall > post * kRefundTarget)
          warnings.push_back("REFUND ratio " + std::to_string(wall / post) +
                             " is above its target");
      } else {
        std::printf("%-16s FAILED: %s\n", "REFUND", note.c_str());
        status = 1;
      }
    }
    std::printf(
        "\n(sale columns after the target: pauses, answer delays, their overlap, the "
        "plain posts in ms with the number of requests, and the journal's writes, the last "
        "round's; to return: from the "
        "gateway's last answer, or the customer's last act when later, to the call's return, "
        "the median)\n");

    std::printf("\nclosing steps behind the result vs inside the call "
                "(ZTINGENICO_CLOSE_BEFORE_RETURN=1)\n");
    std::printf("%-16s %9s %7s %14s  %s\n", "path", "messages", "pauses", "largest gap ms",
                "check");
    setenv(zt::kCloseBeforeReturnSetting, "1", 1);
    for (const auto& [path, steps] : behind) {
      const CallTimes inside = bench.Sale(*path);
      if (!inside.ok) {
        std::printf("%-16s FAILED: %s\n", path->name, inside.note.c_str());
        status = 1;
        continue;
      }
      double largestGap = 0;
      std::string check = CompareClosing(steps, inside, &largestGap);
      if (check.empty() && largestGap > kGapToleranceMs)
        check = "a gap between two messages moved by more than " +
                std::to_string(static_cast<int>(kGapToleranceMs)) + " ms";
      std::printf("%-16s %9zu %7zu %14.2f  %s\n", path->name, steps.messages.size(),
                  steps.pauseUs.size(), largestGap, check.empty() ? "same" : check.c_str());
      if (!check.empty())
        warnings.push_back(std::string(path->name) + " closing check: " + check);
    }
    unsetenv(zt::kCloseBeforeReturnSetting);
    if (o.downloadMiB > 0 && !Download(o, dir)) status = 1;
  }
  for (const std::string& w : warnings) std::printf("WARNING: %s\n", w.c_str());

  bench.Stop();
  std::filesystem::current_path(previous);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  curl_global_cleanup();
  return status;
}
