// The outcome journal: before a request that can move money leaves, one entry that identifies
// the transaction to the gateway is made durable in the state folder, so that a process that
// dies (a crash, a kill, a power cut) leaves behind what the next process needs to reverse it.
// An entry holds the type, trace number, amount, endpoint and merchant identity (ZTCLIENTID,
// ZTUSER), and once the reply is in the gateway's id and result; never card data nor secrets.
// It goes when the host has the call's result or the transaction's reversal is answered; a
// reversal that got no answer stays as the entry, in the state PENDING.
//
// Each process holds an OS lock on its own lock file for as long as it lives; entries carry the
// owner's name. An entry whose owner's lock can be taken belongs to a process that is gone.
#pragma once

#include <string>
#include <vector>

#include "record/transaction_record.h"

namespace zt {

constexpr char kSettingStateDir[] = "ZTINGENICO_STATE_DIR";

// The entry states.
constexpr char kJournalSent[] = "SENT";          // posted, no reply yet
constexpr char kJournalAnswered[] = "ANSWERED";  // the reply is in
constexpr char kJournalPending[] = "PENDING";    // its reversal got no answer yet

struct JournalEntry {
  std::string name;  // file name in the journal folder
  std::string state;
  std::string type, trace, amount, endpoint, clientId, user, format, time;
  std::string uniqueId, result, responseText, reason;
  std::string reversalFile;  // the operator's "Reversals/..." file, when one was written
};

// ZTINGENICO_STATE_DIR, else the per-user default (%LOCALAPPDATA%\ztIngenico,
// $XDG_STATE_HOME/ztingenico or ~/.local/state/ztingenico).
std::string StateDirectory();
// Where the entries are: "journal" in the state folder.
std::string JournalDirectory();

// Whether the record's transaction gets an entry: it moves money and is not the host's own VOID.
bool IsJournaled(const TransactionRecord& record);
// Makes sure the journal can take this process's entries (folder created owner-only, the
// process's lock held). Raises kErrJournalNotWritten, errorMessage naming the folder, when not.
void RequireJournal(TransactionRecord& record);
// Writes the record's entry (SENT) and makes it durable before its request leaves. Raises
// kErrJournalNotWritten, errorMessage naming the folder, when it cannot: nothing is sent then.
void JournalBeforePost(TransactionRecord& record);
// The reply is in: the entry takes the gateway's id and result. A failure goes to the trace:
// the SENT entry still names the transaction.
void JournalReply(const TransactionRecord& record, const std::string& reply);
// The record's reversal was answered: its entry goes.
void JournalReversalAnswered(TransactionRecord& record);
// The record's reversal got no answer: its entry (made now when it had none) becomes PENDING.
// False when it could not be written.
bool JournalReversalPending(TransactionRecord& record, const std::string& reversalFile);
// The call's result is handed to the host: the record's entry goes unless it is PENDING.
void JournalHandOver(TransactionRecord& record);

// This process's PENDING entries.
std::vector<JournalEntry> OwnPendingEntries();
// Entries of processes that are gone, for this endpoint and merchant identity, taken over by
// this process: each is rewritten as its own PENDING entry (SENT and answered ones with reason
// 2502), the old one removed. Entries whose reply was a plain decline are removed: nothing to
// reverse. Entries of other endpoints or identities stay for their own next caller.
std::vector<JournalEntry> TakeOverOrphanedEntries(const std::string& endpoint,
                                                  const std::string& clientId,
                                                  const std::string& user);
// Rewrites one of this process's entries (reversalFile changed); false when it failed.
bool RewriteEntry(const JournalEntry& entry);
// Removes one entry.
void RemoveEntry(const JournalEntry& entry);

// The entry's text and back (exposed for tests).
std::string EntryText(const JournalEntry& entry);
bool ParseEntryText(const std::string& text, JournalEntry* entry);

}  // namespace zt
