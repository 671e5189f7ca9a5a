// The --journal file: one JSON object per line for every request and every reply, in the order
// they happen, with card data masked.
#pragma once

#include <mutex>
#include <string>

namespace zt::sim::gateway {

class ExchangeJournal {
 public:
  // An empty path records nothing. False with `error` when the file cannot be opened.
  bool Open(const std::string& path, std::string* error);
  // `direction` "request" or "reply"; `event` "" or "dropped". The body is masked by the caller.
  void Write(long sequence, const std::string& transport, const std::string& direction,
             const std::string& type, const std::string& body, const std::string& event);

 private:
  std::mutex mutex_;
  std::string path_;
};

// Bytes outside printable ASCII (other than tab, line feed, carriage return) as "<FD>".
std::string PrintableBytes(const std::string& bytes);

}  // namespace zt::sim::gateway
