// The sale examples of docs/parameters.md, copied as a newcomer would, against both simulators:
// each card the example is written for is approved.
#include <string>
#include <vector>

#include "flows/card_present/card_present_fixture.h"
#include "support/reference_doc.h"

namespace zt {
namespace test_card_present {
namespace {

class ParametersExamples : public CardPresentTest {};

TEST_F(ParametersExamples, EverySaleExampleIsApprovedForItsCard) {
  const std::string doc = test::ReadParametersReference();
  ASSERT_FALSE(doc.empty());
  struct Case {
    const char* heading;  // the section whose example is run
    std::size_t line;     // which line of its examples
    const char* scenario;
    const char* why;
  } cases[] = {
      {"### A swiped or chip sale", 0, "visa-swipe", "tag form, swiped"},
      {"### A swiped or chip sale", 0, "chip", "the same string, chip card"},
      {"### A keyed sale with the ZIP code", 0, "keyed", "keyed entry asks ZIP and CVV"},
      {"### A debit sale with PIN", 0, "debit-swipe", "debit asks the PIN"},
      {"## VAZI variant", 0, "visa-swipe", "VAZI lines"},
      {"## Positional form", 0, "visa-swipe", "positional credit sale"},
      {"## Positional form", 1, "debit-swipe", "positional debit sale"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.heading) + ": " + c.why);
    const std::vector<std::string> lines = test::DocExampleLines(test::DocSection(doc, c.heading));
    ASSERT_GT(lines.size(), c.line);
    UseBuiltIn(c.scenario);
    const std::string result = Run(lines[c.line]);
    const bool approved = result.find("<RESULT>APPROVAL</RESULT>") != std::string::npos ||
                          result.find("e_status=approved") != std::string::npos;
    EXPECT_TRUE(approved) << result;
  }
}

}  // namespace
}  // namespace test_card_present
}  // namespace zt
