// What the simulator writes about each message: a JSON line for the journal file and a line for
// people on stderr. Card data never appears in either: tracks, PIN data, the keyed CVV and the
// EMV tags that carry card data become "***", and card numbers elsewhere keep only their first
// six and last four digits.
#pragma once

#include <cstdint>
#include <string>

#include "terminal_library/wire_protocol.h"

namespace zt::sim {

enum class Direction { kReceived, kSent };

// The value of a parameter or tag as it may be shown.
std::string ShownParamValue(int id, const std::string& value);
std::string ShownTagValue(std::uint32_t tag, const std::string& value);

// One JSON object (no line end): time, direction, number, name, status (received messages:
// the status acknowledged), params as [id, value] pairs, tags as [hex tag, value] pairs.
std::string JournalLine(Direction direction, const wire::Message& message, std::int32_t status);
// "<- 23 card read: 164=Please swipe card" / "-> 23 card read: 168=0 169=M 171=***".
std::string HumanLine(Direction direction, const wire::Message& message, std::int32_t status);

}  // namespace zt::sim
