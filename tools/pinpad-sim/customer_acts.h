// The customer at the simulated PIN pad when a person plays the part (zt-pinpad-sim
// --interactive, driven from the web page): what the terminal waits for, and the acts that
// answer it. A prompt nobody answers waits as a real pad does, until the library gives up.
#pragma once

#include <string>
#include <vector>

#include "scenario.h"

namespace zt::sim {

// What the terminal waits for the customer to do.
enum class Awaited {
  kNothing,
  kCard,    // a card read: swipe, insert, tap or key a card
  kPin,     // the PIN the library asked for (message 31)
  kZip,     // numeric input, the ZIP code (message 21)
  kButton,  // a form with buttons (message 24)
  kEmvPin,  // the chip card verifies its holder by PIN before the authorisation request
};

// "nothing", "card", "pin", "zip", "button", "emvPin".
const char* AwaitedName(Awaited awaited);

struct CustomerWait {
  Awaited what = Awaited::kNothing;
  std::vector<std::string> buttons;  // ids of the form's visible buttons (kButton)
  int minDigits = 0, maxDigits = 0;  // length the numeric input accepts (kZip)
  bool cardInReader = false;         // a contact chip card sits in the reader
  bool dialogueOpen = false;         // the EMV dialogue waits for the host's answer (33.04)
};

struct CustomerAct {
  enum Kind {
    kPresentCard,  // `card` answers the card read
    kEnterPin,     // `text`: 4 to 12 digits
    kEnterZip,     // `text`: the digits
    kPressButton,  // `text`: the button id
    kCancel,       // the cancel key: ends whatever waits, or the EMV dialogue
    kRemoveCard,   // the chip card leaves the reader
    kDropLink,     // the link to the library goes down
  };
  Kind kind = kCancel;
  CardSpec card;
  std::string text;
};

}  // namespace zt::sim
