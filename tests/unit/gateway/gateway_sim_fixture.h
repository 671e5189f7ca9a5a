// Gateway client tests against the gateway simulator, run in-process on free ports. Each test
// gets a fresh simulator (HTTP and HTTPS) and a record that points at it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gateway/gateway_client.h"
#include "gateway_simulator.h"
#include "record/error_codes.h"
#include "support/scoped_setting.h"
#include "support/work_dir.h"
#include "test_authority.h"

namespace zt::test {

// A simulator's HTTPS endpoint by host name: Schannel (Windows) matches the name only against
// the certificate's DNS names, never its IP addresses.
inline std::string LocalhostTlsUrl(const sim::GatewaySimulator& sim) {
  return "https://localhost:" + std::to_string(sim.tlsPort()) + "/API/ztapi.aspx";
}

class GatewaySimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::GatewayOptions options;
    options.port = 0;
    options.tlsPort = 0;  // with its own authority in a temporary folder
    sim_ = std::make_unique<sim::GatewaySimulator>(options);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    localUrl_ = std::make_unique<ScopedSetting>("ZTINGENICO_LOCAL_URL", sim_->url());
  }
  void TearDown() override {
    localUrl_.reset();
    if (sim_) sim_->Stop();
    // Reversals a test left unanswered are not sent by the next one.
    ForgetPendingReversals();
  }

  void Scenario(const std::string& json) {
    std::string error;
    ASSERT_TRUE(sim_->LoadScenarioJson(json, &error)) << error;
  }

  // A swiped sale of `amount` aimed at the simulator.
  TransactionRecord Sale(const std::string& amount) const {
    TransactionRecord r;
    r.TRANSTYPE = "SALE";
    r.ZTUSER = "user";
    r.ZTPASS = "pass";
    r.ZTCLIENTID = "101";
    r.ZTKEY = "key";
    r.AMOUNT = amount;
    r.TAXAMOUNT = "0.00";
    r.ADJAMOUNT = "0.00";
    r.DISABLECF = "FALSE";
    r.INVOICE = "INV1";
    r.SOURCE = "ZTRECEIVER";
    r.sourceVersion = "3.2";
    r.track1 = "%B4111111111111111^DOE/JOHN^2512101?";
    r.track2 = ";4111111111111111=2512101?";
    r.trackData = r.track2;
    r.endpointUrl = sim_->url();
    r.POSTTIMEOUT = 10;
    return r;
  }

  // A URL on which nobody listens: the port of a simulator that was started and stopped again.
  static std::string RefusedUrl() {
    sim::GatewayOptions options;
    options.port = 0;
    sim::GatewaySimulator gone(options);
    EXPECT_TRUE(gone.Start(nullptr));
    const std::string url = gone.url();
    gone.Stop();
    return url;
  }

  std::string TlsUrl() const { return LocalhostTlsUrl(*sim_); }

  // CA bundle of another authority than the simulator's, made in the test's folder.
  std::string ForeignAuthorityBundle() const {
    sim::gateway::AuthorityFiles files;
    std::string error;
    EXPECT_TRUE(sim::gateway::EnsureTestAuthority((dir_.path() / "foreign-ca").string(), &files,
                                                  &error))
        << error;
    return files.caCert;
  }

  std::vector<sim::GatewayExchange> Exchanges() const { return sim_->Exchanges(); }

  std::vector<std::string> ExchangeTypes() const {
    std::vector<std::string> types;
    for (const auto& e : sim_->Exchanges()) types.push_back(e.type);
    return types;
  }

  // The code a gateway operation raises, or 0.
  template <typename Call>
  static int CodeOf(Call call) {
    try {
      call();
    } catch (const FlowError& e) {
      return e.code();
    }
    return 0;
  }

  ScopedWorkDir dir_;  // trace lines land in its Logs folder
  std::unique_ptr<sim::GatewaySimulator> sim_;
  std::unique_ptr<ScopedSetting> localUrl_;
};

}  // namespace zt::test
