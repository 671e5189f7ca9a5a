/*
 * Builds the terminal's answer messages once the customer has acted in a scenario. Each builder
 * sets the message number and puts the exit type or status first. The customer's or card's data
 * are added only when the exit type is kExitOk. Card data come from the scenario's CardSpec
 * through the track and PIN helpers. Add drops empty values, so a field the scenario leaves blank
 * is absent from the message rather than sent as an empty parameter.
 */
#include "prompt_answers.h"

#include "emv_data.h"
#include "terminal_library/message_catalogue.h"

namespace zt::sim {
namespace {

// Card status message header values: card type, message version, transaction type.
constexpr const char* kStatusCardType = "01";
constexpr const char* kStatusMsgVersion = "01";
constexpr const char* kStatusTransactionType = "01";
// Form answer: button state of a pressed button, key id of a touch press.
constexpr const char* kButtonPressed = "1";
constexpr const char* kTouchKeyId = "T";

// Empty values are skipped, so optional scenario fields such as track3, zip or button simply
// vanish from the answer instead of appearing as empty parameters.
void Add(wire::Message* m, int id, const std::string& value) {
  if (!value.empty()) m->params.push_back({id, value});
}

}  // namespace

std::string CardSource(const CardSpec& card) {
  // A source given in the scenario overrides the letter derived from the card kind.
  if (!card.source.empty()) return card.source;
  switch (card.kind) {
    case CardKind::kSwipe:
      return "M";
    case CardKind::kKeyed:
      return "H";
    case CardKind::kChip:
      return "S";
    case CardKind::kContactless:
      return "E";
    case CardKind::kContactlessMsd:
      return "C";
    case CardKind::kQuickChip:
      return "Q";
    case CardKind::kQuickChipContactless:
      return "q";
  }
  // Reached only for a kind value outside the listed enumerators; it falls back to the swipe
  // letter.
  return "M";
}

bool IsContactChip(const CardSpec& card) {
  return card.kind == CardKind::kChip || card.kind == CardKind::kQuickChip;
}

bool IsEmvCard(const CardSpec& card) {
  return card.kind == CardKind::kChip || card.kind == CardKind::kContactless ||
         card.kind == CardKind::kQuickChip || card.kind == CardKind::kQuickChipContactless;
}

wire::Message CardReadAnswer(const Scenario& s, bool secondForm, const std::string& exitType) {
  const CardSpec& card = s.card;
  wire::Message m;
  m.number = secondForm ? kMsgCardReadSecondForm : kMsgCardRead;
  const int exitId = secondForm ? kP87ResExitType : kP23ResExitType;
  m.params.push_back({exitId, exitType});
  // A cancel or decline carries the exit type alone: no card source and no tracks follow.
  if (exitType != kExitOk) return m;
  Add(&m, secondForm ? kP87ResCardSource : kP23ResCardSource, CardSource(card));
  // EMV cards stop after the source letter; their data arrive later in the chip dialogue rather
  // than as tracks.
  if (IsEmvCard(card)) return m;
  // The second form carries only the encrypted third track, never tracks 1 and 2 or the plain
  // track 3.
  if (secondForm) {
    Add(&m, kP87ResTrack3, EncryptedTrack3(card));
    return m;
  }
  if (card.kind == CardKind::kKeyed) {
    Add(&m, kP23ResTrack2, KeyedTrack2(card));
  } else {
    Add(&m, kP23ResTrack1, SwipedTrack1(card));
    Add(&m, kP23ResTrack2, SwipedTrack2(card));
  }
  // Track 3 is copied verbatim from the scenario and, through Add, only when it is set.
  Add(&m, kP23ResTrack3, card.track3);
  return m;
}

wire::Message NumericInputAnswer(const Scenario& s, const std::string& exitType) {
  wire::Message m;
  m.number = kMsgNumericInput;
  m.params.push_back({kP21ResExitType, exitType});
  if (exitType == kExitOk) Add(&m, kP21ResInputData, s.customer.zip);
  return m;
}

wire::Message PinAnswer(const Scenario& s, const std::string& exitType, const std::string& pan,
                        int counter) {
  wire::Message m;
  m.number = kMsgPinEntry;
  m.params.push_back({kP31ResStatus, exitType});
  if (exitType == kExitOk)
    Add(&m, kP31ResPinData, PinData(s.customer.pin, pan.empty() ? s.card.pan : pan, counter));
  return m;
}

wire::Message FormAnswer(const Scenario& s, const std::string& exitType) {
  wire::Message m;
  m.number = kMsgForm;
  m.params.push_back({kP24ResExitType, exitType});
  if (exitType != kExitOk) return m;
  // A completed form always reports a pressed button struck by touch; only the button id comes
  // from the scenario, and it is omitted when empty.
  Add(&m, kP24ResButtonState, kButtonPressed);
  Add(&m, kP24ResKeyId, kTouchKeyId);
  Add(&m, kP24ResButtonId, s.customer.button);
  return m;
}

wire::Message CardStatus(const std::string& status) {
  wire::Message m;
  m.number = kMsgCardStatus;
  // The three header fields are fixed; only the status varies, e.g. kCardInserted or kCardRemoved.
  m.params = {{kP09ResCardType, kStatusCardType},
              {kP09ResMsgVersion, kStatusMsgVersion},
              {kP09ResTransactionType, kStatusTransactionType},
              {kP09ResCardStatus, status}};
  return m;
}

}  // namespace zt::sim
