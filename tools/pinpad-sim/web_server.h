// zt-pinpad-sim --web: one page that draws the simulated PIN pad live, as the messages pass
// (server-sent events), with its message log, and in interactive mode takes the customer's
// acts from the page: cards, keypad, cancel, card removal, link drop. Listens on 127.0.0.1
// only; docs/pinpad-simulator.md, "The web page", describes the page and its requests.
#pragma once

#include <memory>
#include <string>

#include "pinpad_simulator.h"

namespace zt::sim {

class PinpadWebServer : public PinpadObserver {
 public:
  PinpadWebServer();
  ~PinpadWebServer() override;
  PinpadWebServer(const PinpadWebServer&) = delete;
  PinpadWebServer& operator=(const PinpadWebServer&) = delete;

  // Serves the page for `simulator` (which must outlive this server and name it as its
  // observer) on 127.0.0.1:port, 0 picking a free port. False with `error` on failure.
  bool Start(PinpadSimulator* simulator, int port, std::string* error);
  void Stop();
  int port() const;

  void MessageSeen(Direction direction, const wire::Message& message,
                   std::int32_t status) override;
  void LinkChanged(bool up) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The built-in cards of the page's card panel ("swipe", "keyed", "debit", "chip",
// "contactless", "quickchip"): false for an unknown id.
bool PanelCard(const std::string& id, CardSpec* card);

}  // namespace zt::sim
