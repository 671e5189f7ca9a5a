// The terminal's answers to prompts once the customer has acted: card read (both forms),
// numeric input, PIN entry, form buttons, and card status.
#pragma once

#include <string>

#include "scenario.h"
#include "terminal_library/wire_protocol.h"

namespace zt::sim {

// Exit type / status of an answer the customer completed.
constexpr const char* kExitOk = "0";

// Card status values (80).
constexpr const char* kCardInserted = "I";
constexpr const char* kCardRemoved = "R";

// The card source letter the card read reports for the scenario's card.
std::string CardSource(const CardSpec& card);
// The card sits in the contact reader (33.01 answers "I", 33.00 starts the dialogue).
bool IsContactChip(const CardSpec& card);
// The card's data come in an EMV dialogue rather than in tracks.
bool IsEmvCard(const CardSpec& card);

// Card read answer: message 23, or 87 for the second form. `exitType` other than kExitOk is a
// cancel or decline: the answer then carries the exit type alone.
wire::Message CardReadAnswer(const Scenario& s, bool secondForm, const std::string& exitType);
wire::Message NumericInputAnswer(const Scenario& s, const std::string& exitType);
wire::Message PinAnswer(const Scenario& s, const std::string& exitType, const std::string& pan,
                        int counter);
wire::Message FormAnswer(const Scenario& s, const std::string& exitType);
wire::Message CardStatus(const std::string& status);

}  // namespace zt::sim
