// The card-present test fixture: sales through Ingenico_ProcessOnDemand against both
// simulators, with the tag-format sale parameters they share.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flows/simulators_fixture.h"
#include "record/call_gate.h"
#include "support/heap_result.h"
#include "terminal_library/message_catalogue.h"
#include "text/text_helpers.h"
#include "ztIngenico.h"

namespace zt {
namespace test_card_present {

// A sale in the tag format; `extra` adds or overrides keys.
inline std::string SaleParameters(const std::string& amount, const std::string& extra = "",
                                  const std::string& type = "SALE") {
  return "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>" + type +
         "</TRANSTYPE><CONNECTTO>127.0.0.1</CONNECTTO><ZTCLIENTID>client</ZTCLIENTID>"
         "<ZTKEY>key</ZTKEY><ZTUSER>user</ZTUSER><ZTPASS>secret</ZTPASS><AMOUNT>" +
         amount + "</AMOUNT><URL>2</URL><ENTRYTIMEOUT>30</ENTRYTIMEOUT><RECEIPT>1</RECEIPT>" +
         extra;
}

class CardPresentTest : public test::SimulatorsTest {
 protected:
  std::string Run(const std::string& parameters) {
    ztIngenicoFuncs::MyZtIngenicoFuncs funcs;
    std::string result = test::TakeResult(funcs.Ingenico_ProcessOnDemand(parameters.c_str()));
    // The PIN pad's closing steps run on behind the result; the pad is looked at once they
    // ended, as the next call that needs it would find it.
    AwaitClosingSteps();
    return result;
  }

  // Requests the gateway received of a transaction type ("SALE", "VOID" ...).
  std::vector<std::string> GatewayRequests(const std::string& type) const {
    std::vector<std::string> out;
    for (const auto& e : gateway_->Exchanges())
      if (TagValue(e.request, "ZTTRANSACTIONTYPE") == type) out.push_back(e.request);
    return out;
  }
};

using test::Code;
using test::Message;

}  // namespace test_card_present
}  // namespace zt
