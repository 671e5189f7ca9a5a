// The page's server: the page's files, the live event stream, the card panel's list and the
// customer's acts.
//
// Requests (all answered on 127.0.0.1 only, and only when the Host header names this server,
// so that a web site cannot reach it through a name that resolves to this machine):
//   GET /, /pad.css, /pad.js   the page
//   GET /events                server-sent events: "state" (the screen as JSON, see
//                              PadScreen::Snapshot) and "log" (one masked line per message)
//   GET /cards                 the built-in cards of the card panel (no card numbers)
//   POST /act                  one customer act as JSON (interactive mode); a POST must be
//                              application/json and, when the browser names its origin, come
//                              from this page, so another site's page cannot post one
#include "web_server.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "http_serve.h"
#include "pad_screen.h"
#include "prompt_answers.h"
#include "web_assets.h"

namespace zt::sim {
namespace {

using Json = nlohmann::json;

constexpr const char* kHost = "127.0.0.1";
constexpr std::size_t kMaxRequestBytes = 64 * 1024;
// Events kept for a page that connects later: its log starts with these.
constexpr std::size_t kKeptEvents = 600;
// A stream with nothing to say sends a comment this often, which also finds closed pages.
constexpr auto kKeepAlive = std::chrono::seconds(5);
constexpr const char* kStateEvent = "state";
constexpr const char* kLogEvent = "log";

struct PanelCardRow {
  const char* id;
  const char* scenario;  // built-in scenario whose card it is
  const char* title;
  bool onlinePin;  // the card asks for its PIN during the EMV dialogue
};
constexpr PanelCardRow kPanelCards[] = {
    {"swipe", "visa-swipe", "Swipe", false},
    {"keyed", "keyed", "Keyed", false},
    {"debit", "debit-swipe", "Debit", false},
    {"chip", "chip", "Chip", true},
    {"contactless", "contactless", "Contactless", false},
    {"quickchip", "quickchip", "Quick Chip", false},
};

struct ActName {
  const char* name;
  CustomerAct::Kind kind;
};
constexpr ActName kActs[] = {
    {"card", CustomerAct::kPresentCard}, {"pin", CustomerAct::kEnterPin},
    {"zip", CustomerAct::kEnterZip},     {"button", CustomerAct::kPressButton},
    {"cancel", CustomerAct::kCancel},    {"removeCard", CustomerAct::kRemoveCard},
    {"dropLink", CustomerAct::kDropLink},
};

std::string Text(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// {"act": "card", "card": "chip"} or {"act": "card", "custom": {card fields}},
// {"act": "pin" | "zip", "digits": "1234"}, {"act": "button", "id": "btnf1"},
// {"act": "cancel" | "removeCard" | "dropLink"}.
bool ParseAct(const Json& body, CustomerAct* act, std::string* error) {
  const std::string name = Text(body, "act");
  bool known = false;
  for (const ActName& a : kActs)
    if (name == a.name) {
      act->kind = a.kind;
      known = true;
    }
  if (!known) {
    *error = "unknown act \"" + name + "\"";
    return false;
  }
  switch (act->kind) {
    case CustomerAct::kPresentCard:
      if (body.contains("custom")) {
        Scenario s;
        if (!ParseScenario(Json{{"card", body["custom"]}}.dump(), &s, error)) return false;
        act->card = s.card;
        return true;
      }
      if (!PanelCard(Text(body, "card"), &act->card)) {
        *error = "no built-in card \"" + Text(body, "card") + "\"";
        return false;
      }
      return true;
    case CustomerAct::kEnterPin:
    case CustomerAct::kEnterZip:
      act->text = Text(body, "digits");
      return true;
    case CustomerAct::kPressButton:
      act->text = Text(body, "id");
      return true;
    default:
      return true;
  }
}

// The brand a card number's first digits name, for the panel's cards without a chip label.
std::string CardBrand(const std::string& pan) {
  switch (pan.empty() ? ' ' : pan[0]) {
    case '3': return "AMERICAN EXPRESS";
    case '4': return "VISA";
    case '5': return "MASTERCARD";
    case '6': return "DISCOVER";
    default: return "CARD";
  }
}

void SendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

}  // namespace

bool PanelCard(const std::string& id, CardSpec* card) {
  for (const PanelCardRow& row : kPanelCards) {
    if (id != row.id) continue;
    Scenario s;
    std::string ignored;
    if (!ParseScenario(BuiltInScenarioJson(row.scenario), &s, &ignored)) return false;
    *card = s.card;
    card->onlinePin = card->onlinePin || row.onlinePin;
    return true;
  }
  return false;
}

// The events of the live view, in order, for every open page.
class EventHub {
 public:
  struct Event {
    std::uint64_t id;
    std::string type, data;
  };

  void Publish(const std::string& type, const std::string& data) {
    std::lock_guard<std::mutex> lock(mu_);
    events_.push_back({next_++, type, data});
    while (events_.size() > kKeptEvents) events_.pop_front();
    cv_.notify_all();
  }

  // What a page that just connected needs: the log kept so far and the screen as it is now
  // (`state`, taken while nothing is published).
  std::string Replay(const std::string& state, std::uint64_t* cursor) {
    std::lock_guard<std::mutex> lock(mu_);
    std::string out;
    for (const Event& e : events_)
      if (e.type != kStateEvent) out += Format(e);
    *cursor = next_ - 1;
    out += Format({*cursor, kStateEvent, state});
    return out;
  }

  // Events after `cursor` (waiting up to `wait` for one), formatted; false once closed.
  bool Next(std::uint64_t* cursor, std::chrono::milliseconds wait, std::string* out) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, wait, [&] { return closed_ || next_ - 1 > *cursor; });
    if (closed_) return false;
    for (const Event& e : events_)
      if (e.id > *cursor) *out += Format(e);
    *cursor = next_ - 1;
    return true;
  }

  void Close() {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }

 private:
  static std::string Format(const Event& e) {
    return "id: " + std::to_string(e.id) + "\nevent: " + e.type + "\ndata: " + e.data + "\n\n";
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Event> events_;
  std::uint64_t next_ = 1;
  bool closed_ = false;
};

struct PinpadWebServer::Impl {
  httplib::Server server;
  std::thread thread;
  std::atomic<int> port{0};
  std::atomic<PinpadSimulator*> simulator{nullptr};
  PadScreen screen;
  EventHub hub;
  // Keeps the screen's changes and the events that report them in one order.
  std::mutex publishMu;

  // The screen as it is now; publishMu held.
  std::string StateLocked() {
    PinpadSimulator* sim = simulator.load();
    Json state = screen.Snapshot(sim ? sim->Waiting() : CustomerWait());
    state["interactive"] = sim && sim->options().interactive;
    state["scenario"] = sim ? sim->ScenarioName() : std::string();
    // A serial line shows no connections: the page names the device instead.
    state["serialDevice"] = sim && sim->options().pty ? sim->ptyPath() : std::string();
    return state.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  void PublishStateLocked() { hub.Publish(kStateEvent, StateLocked()); }
  void PublishLog(const std::string& line) {
    hub.Publish(kLogEvent,
                Json{{"line", line}}.dump(-1, ' ', false, Json::error_handler_t::replace));
  }

  bool AllowedHost(const std::string& host) const {
    const std::string p = ":" + std::to_string(port);
    return host == kHost + p || host == "localhost" + p;
  }
  bool AllowedOrigin(const std::string& origin) const {
    return origin.empty() || AllowedHost(origin.rfind("http://", 0) == 0 ? origin.substr(7) : "");
  }

  void Routes() {
    server.set_payload_max_length(kMaxRequestBytes);
    server.set_default_headers({
        {"X-Content-Type-Options", "nosniff"},
        {"Cache-Control", "no-store"},
        {"Referrer-Policy", "no-referrer"},
        {"Content-Security-Policy",
         "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'"},
    });
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (!AllowedHost(req.get_header_value("Host"))) {
        SendJson(res, 403, {{"error", "this server answers only as " + std::string(kHost) +
                                          ":" + std::to_string(port)}});
        return httplib::Server::HandlerResponse::Handled;
      }
      if (req.method == "POST") {
        if (!AllowedOrigin(req.get_header_value("Origin"))) {
          SendJson(res, 403, {{"error", "acts come from this server's own page only"}});
          return httplib::Server::HandlerResponse::Handled;
        }
        if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
          SendJson(res, 415, {{"error", "send the act as application/json"}});
          return httplib::Server::HandlerResponse::Handled;
        }
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });

    auto asset = [](const std::string& name) {
      return [name](const httplib::Request&, httplib::Response& res) {
        const WebAsset* a = FindWebAsset(name);
        if (!a) {
          res.status = 404;
          return;
        }
        res.set_content(a->body, a->size, a->contentType);
      };
    };
    server.Get("/", asset("index.html"));
    server.Get("/pad.css", asset("pad.css"));
    server.Get("/pad.js", asset("pad.js"));

    server.Get("/cards", [](const httplib::Request&, httplib::Response& res) {
      Json cards = Json::array();
      for (const PanelCardRow& row : kPanelCards) {
        CardSpec card;
        if (!PanelCard(row.id, &card)) continue;
        cards.push_back({{"id", row.id},
                         {"title", row.title},
                         {"kind", CardKindName(card.kind)},
                         {"label", IsEmvCard(card) ? card.label : CardBrand(card.pan)},
                         {"last4", card.pan.substr(card.pan.size() - 4)},
                         {"pin", card.onlinePin}});
      }
      SendJson(res, 200, cards);
    });

    server.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
      auto cursor = std::make_shared<std::uint64_t>(0);
      auto opened = std::make_shared<bool>(false);
      res.set_chunked_content_provider(
          "text/event-stream", [this, cursor, opened](std::size_t, httplib::DataSink& sink) {
            std::string out;
            if (!*opened) {
              *opened = true;
              std::lock_guard<std::mutex> lock(publishMu);
              out = "retry: 1000\n\n" + hub.Replay(StateLocked(), cursor.get());
            } else {
              if (!hub.Next(cursor.get(), kKeepAlive, &out)) return false;
              if (out.empty()) out = ": keep-alive\n\n";
            }
            return sink.write(out.data(), out.size());
          });
    });

    server.Post("/act", [this](const httplib::Request& req, httplib::Response& res) {
      const Json body = Json::parse(req.body, nullptr, false);
      if (!body.is_object()) {
        SendJson(res, 400, {{"error", "the act is not a JSON object"}});
        return;
      }
      CustomerAct act;
      std::string error;
      if (!ParseAct(body, &act, &error)) {
        SendJson(res, 400, {{"error", error}});
        return;
      }
      PinpadSimulator* sim = simulator.load();
      if (!sim || !sim->Act(act, &error)) {
        SendJson(res, 409, {{"error", sim ? error : "the PIN pad is not running"}});
        return;
      }
      {
        std::lock_guard<std::mutex> lock(publishMu);
        PublishStateLocked();
      }
      SendJson(res, 200, {{"ok", true}});
    });
  }
};

PinpadWebServer::PinpadWebServer() : impl_(std::make_unique<Impl>()) {}

PinpadWebServer::~PinpadWebServer() { Stop(); }

bool PinpadWebServer::Start(PinpadSimulator* simulator, int port, std::string* error) {
  std::string scratch;
  if (!error) error = &scratch;
  impl_->simulator = simulator;
  impl_->Routes();
  impl_->port = ServeInBackground(impl_->server, kHost, port, &impl_->thread);
  if (impl_->port <= 0) {
    *error = "cannot listen for the web page on " + std::string(kHost) + ":" + std::to_string(port);
    impl_->port = 0;
    return false;
  }
  return true;
}

void PinpadWebServer::Stop() {
  // Open event streams end first: the server waits for its handlers before it stops.
  impl_->hub.Close();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int PinpadWebServer::port() const { return impl_->port; }

void PinpadWebServer::MessageSeen(Direction direction, const wire::Message& message,
                                  std::int32_t status) {
  std::lock_guard<std::mutex> lock(impl_->publishMu);
  impl_->screen.Seen(direction, message);
  impl_->PublishLog(HumanLine(direction, message, status));
  impl_->PublishStateLocked();
}

void PinpadWebServer::LinkChanged(bool up) {
  std::lock_guard<std::mutex> lock(impl_->publishMu);
  impl_->screen.LinkChanged(up);
  impl_->PublishLog(up ? "-- library connected" : "-- library disconnected");
  impl_->PublishStateLocked();
}

}  // namespace zt::sim
