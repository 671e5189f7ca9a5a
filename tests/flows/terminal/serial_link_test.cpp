// The library on its serial link: the PIN pad simulator serves a pseudo-terminal, the library
// opens it as a serial port (connection kind 0, a device path), and the same commands and
// answers travel as over TCP.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pinpad_simulator.h"
#include "record/property_slots.h"
#include "support/pseudo_terminal.h"
#include "terminal_library/message_catalogue.h"
#include "text/text_helpers.h"
#include "ztIngenico.h"

namespace zt {
namespace {

TEST(SerialLink, CommandsAndAnswersOverAPseudoTerminal) {
  ZT_SKIP_WITHOUT_PSEUDO_TERMINALS();
  sim::PinpadOptions options;
  options.pty = true;
  sim::PinpadSimulator pinpad(options);
  std::string error;
  ASSERT_TRUE(pinpad.Start(&error)) << error;
  ASSERT_FALSE(pinpad.ptyPath().empty());

  ztIngenicoFuncs::MyZtIngenicoFuncs funcs;
  ASSERT_EQ(funcs.Ingenico_Initialize(5555, ""), 0);
  ASSERT_EQ(funcs.Ingenico_CONNECT(0, pinpad.ptyPath()), 0) << pinpad.ptyPath();

  // An immediate answer: unit data, stored by the command itself.
  ASSERT_EQ(funcs.Ingenico_GETUNITDATA(), 0);
  EXPECT_NE(TagValue(funcs.GetIngenicoProperty(kMsgUnitData), "P07_RES_DEVICE"), "");

  // A message the terminal sends on its own reaches the decoder through the callback.
  wire::Message cardRead;
  cardRead.number = kMsgCardRead;
  cardRead.params = {{kP23ResExitType, "0"}, {kP23ResCardSource, "M"},
                     {kP23ResTrack2, "4111111111111111=29121010000000000000"}};
  propertySlots().Take(kMsgCardRead);
  pinpad.SendMessage(cardRead);
  const std::string text = propertySlots().Poll(kMsgCardRead, 500, 800);
  EXPECT_EQ(text,
            "<MESSAGE_ID>23</MESSAGE_ID><P23_RES_EXIT_TYPE>0</P23_RES_EXIT_TYPE>"
            "<P23_RES_CARD_SOURCE>M</P23_RES_CARD_SOURCE>"
            "<P23_RES_TRACK2>4111111111111111=29121010000000000000</P23_RES_TRACK2>");

  EXPECT_EQ(funcs.Ingenico_DISCONNECT(), 0);
  pinpad.Stop();
}

}  // namespace
}  // namespace zt
