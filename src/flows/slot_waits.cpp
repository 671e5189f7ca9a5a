/*
 * Wraps the response-slot waits so that a wait ending empty on a lost PIN pad link writes a trace
 * line naming the awaited message.
 */
#include "flows/slot_waits.h"

#include "output/trace_log.h"
#include "record/property_slots.h"

namespace zt {
namespace {

void TraceLinkLost(long message) {
  WriteTrace("TERMINAL LINK LOST WHILE WAITING FOR MESSAGE", static_cast<int>(message));
}

}  // namespace

std::string AwaitAnswer(long message, int reads, int intervalMs) {
  std::string answer = propertySlots().Poll(message, reads, intervalMs);
  if (answer.empty() && propertySlots().LinkLost()) TraceLinkLost(message);
  return answer;
}

bool AwaitPass(std::initializer_list<long> messages, int intervalMs) {
  if (propertySlots().WaitForAny(messages, intervalMs)) return true;
  // A plain timeout with the link up still counts as a pass, so the caller keeps polling.
  if (!propertySlots().LinkLost()) return true;  // the interval passed; the link is up
  TraceLinkLost(*messages.begin());
  return false;
}

}  // namespace zt
