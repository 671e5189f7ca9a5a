// End-to-end tests drive the shared library as a host does: loaded at run time, reached through
// its C entry points, results released with the call the public header names. The gateway
// simulator runs in-process on free ports; the library finds it through ZTINGENICO_LOCAL_URL.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gateway_simulator.h"
#include "platform/platform.h"
#include "support/scoped_setting.h"
#include "support/work_dir.h"

namespace zt::test {

using EntryPoint = char* (*)(const char*);

// The product library, loaded once for the whole test program.
inline void* ProductLibrary() {
  static void* library = [] {
    std::string error;
    void* handle = platform::OpenLibrary(ZT_SHARED_LIBRARY_PATH, &error);
    if (!handle) ADD_FAILURE() << "cannot load " << ZT_SHARED_LIBRARY_PATH << ": " << error;
    return handle;
  }();
  return library;
}

// Calls the C entry point `name` and returns its result text, released as a host does.
inline std::string CallEntryPoint(const char* name, const std::string& parameters) {
  void* library = ProductLibrary();
  if (!library) return "<no library>";
  auto entry = reinterpret_cast<EntryPoint>(platform::LibrarySymbol(library, name));
  if (!entry) return std::string("<no symbol ") + name + ">";
  char* block = entry(parameters.c_str());
  if (!block) return "<null result>";
  std::string result(block);
  platform::ReleaseResultBlock(block);
  return result;
}

inline std::string ProcessOnDemand(const std::string& parameters) {
  return CallEntryPoint("Ext_Ingenico_ProcessOnDemand", parameters);
}

// HTTPS names the server "localhost": Schannel (Windows) does not match IP addresses against
// the certificate.
inline std::string LocalUrl(const std::string& scheme, int port) {
  const char* host = scheme == "https" ? "localhost" : "127.0.0.1";
  return scheme + "://" + host + ":" + std::to_string(port) + "/API/ztapi.aspx";
}

// A fresh working directory (Logs/, Receipts/) and a gateway simulator on free HTTP and HTTPS
// ports that the library's endpoint code 2 points at.
class GatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::GatewayOptions options;
    options.port = 0;
    options.tlsPort = 0;
    options.caDir = (dir_.path() / "ca").string();
    gateway_ = std::make_unique<sim::GatewaySimulator>(options);
    std::string error;
    ASSERT_TRUE(gateway_->Start(&error)) << error;
    localUrl_ =
        std::make_unique<ScopedSetting>("ZTINGENICO_LOCAL_URL", LocalUrl("http", gateway_->port()));
  }
  void TearDown() override {
    localUrl_.reset();
    if (gateway_) gateway_->Stop();
  }

  ScopedWorkDir dir_;
  std::unique_ptr<sim::GatewaySimulator> gateway_;
  std::unique_ptr<ScopedSetting> localUrl_;
};

}  // namespace zt::test
