// Sets (or removes) one environment setting for the life of a test and puts the old value back.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace zt::test {

class ScopedSetting {
 public:
  ScopedSetting(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    Put(value);
  }
  ~ScopedSetting() { Put(previous_); }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  void Put(const std::optional<std::string>& value) {
#ifdef _WIN32
    _putenv_s(name_.c_str(), value ? value->c_str() : "");
#else
    if (value)
      setenv(name_.c_str(), value->c_str(), 1);
    else
      unsetenv(name_.c_str());
#endif
  }

  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace zt::test
