// The flows' waits for the terminal's answers: the response slots' waits, ending at once when
// the link to the PIN pad is lost (no answer can come over it), with a trace line that says so.
// The flow then ends with the code it gives for no answer.
#pragma once

#include <initializer_list>
#include <string>

namespace zt {

// Up to `reads` reads of the slot of `message`, `intervalMs` apart (waking when it is stored).
// The answer, or "" when none came or the link was lost.
std::string AwaitAnswer(long message, int reads, int intervalMs);

// One pass of a wait on several slots, up to `intervalMs`. False only when the link is lost and
// none of the slots holds an answer: the wait is over.
bool AwaitPass(std::initializer_list<long> messages, int intervalMs);

}  // namespace zt
