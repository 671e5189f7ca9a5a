// Sets (or removes) one environment setting for the life of a test and puts the old value back.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace zt::test {

class ScopedSetting {
 public:
  ScopedSetting(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    platform::PutSetting(name_.c_str(), value);
  }
  ~ScopedSetting() { platform::PutSetting(name_.c_str(), previous_); }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace zt::test
