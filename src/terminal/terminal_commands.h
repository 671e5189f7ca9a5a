// Internal side of the terminal commands: the parameter readers shared by the commands and the
// decoder, the message callback and link notifications registered at initialisation, the total
// display and authorization answer used by the flows, and the small helpers every command uses
// to store its request values and its response text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "terminal_library/terminal_library.h"

namespace zt {

// Parameter readers -----------------------------------------------------------------------------
// The value of answer parameter `param`, at most `maxLength` characters (up to its first NUL);
// "" when the read fails.
std::string readParam(int32_t param, int maxLength);
// The whole value of `param` (up to its first NUL); "" when the parameter is absent or the read
// fails. An absent parameter is never read.
std::string readParamSized(int32_t param);

// Callbacks registered with the terminal layer ------------------------------------------------
// Renders one terminal message as a response text and stores it in the slot of its number.
void rbaMessageCallback(int32_t messageNumber);
// Asks the terminal for variable 252 once the link is up, then clears the raw-answer values.
void onRbaConnected();
void onRbaDisconnected();

// Total display and authorization answer --------------------------------------------------------
// Blanks the four display variables of the running total; true when all four writes succeeded.
bool clearTotalDisplay();
// Shows "Total: " + amount (at most 14 characters) on the second line and blanks the others;
// every write is attempted; true when all four succeeded.
bool setTotalDisplay(const std::string& amount);
// Sends the host's answer to the terminal's authorization request (message 50). The first five
// values are fixed-length fields (8, 4, 2, 6 and 6 bytes): shorter texts are padded with blanks,
// longer ones cut. Returns the message status.
long sendAuthorizationResponse(const std::string& p1, const std::string& p2, const std::string& p3,
                               const std::string& p4, const std::string& p5, const std::string& p6);

// Connection record -----------------------------------------------------------------------------
// Connection texts are held in a 30-byte text: at most 29 characters.
constexpr std::size_t kConnectionTextSize = 30;
// Fills `record` for connection kind 0 (serial), 1 (IP), 2 (third kind) or any other kind (all
// zero). False, with an all-zero record, when the text has kConnectionTextSize characters or
// more. An IP address text is cut to the 15 characters its field holds.
bool BuildConnectionRecord(long connectionKind, const std::string& connection,
                           RbaCommSettings* record);

// Helpers of the commands -----------------------------------------------------------------------
// At most `limit` characters of `text`: arguments beyond a command's limit are cut.
std::string CutText(const std::string& text, std::size_t limit);
// Store one request value / append one more value of a repeating parameter.
int SetParamText(int32_t param, const std::string& value);
int AddParamText(int32_t param, const std::string& value);
// Stores a response text in the slot of `index` through the current instance (the slots
// directly when no instance has been recorded).
void StoreResponse(long index, const std::string& text);
// "<MESSAGE_ID>n</MESSAGE_ID>": the first element of every response text.
std::string MessageIdElement(long messageNumber);
// One configuration write (message 60) of group, index and value; returns its status.
int WriteConfiguration(const std::string& group, const std::string& index,
                       const std::string& value);

}  // namespace zt
