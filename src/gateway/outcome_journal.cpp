// The outcome journal's entries on disk: one small text file per transaction in
// "<state folder>/journal", named "<owner>-<n>.entry", where <owner> names the process that
// wrote it and "<owner>.lock" is the file that process keeps locked while it lives. Every write
// replaces the whole file durably (platform/durable_file.h): a reader sees the old entry or the
// new one, never a part.
#include "gateway/outcome_journal.h"

#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "gateway/gateway_client.h"
#include "gateway/gateway_texts.h"
#include "output/trace_log.h"
#include "platform/durable_file.h"
#include "platform/platform.h"
#include "record/error_codes.h"
#include "text/text_helpers.h"

namespace zt {
namespace {

constexpr char kWindowsStateName[] = "ztIngenico";
constexpr char kPosixStateName[] = "ztingenico";
constexpr char kJournalFolder[] = "journal";
constexpr char kEntrySuffix[] = ".entry";
constexpr char kLockSuffix[] = ".lock";
// A lock file is locked under this name first and renamed after: a "<owner>.lock" file is never
// seen unlocked while its owner lives.
constexpr char kLockingSuffix[] = ".locking";
constexpr char kTemporarySuffix[] = ".tmp";
constexpr char kFirstLine[] = "ZTINGENICO OUTCOME JOURNAL 1";
constexpr char kMessageNotWritten[] = "JOURNAL NOT WRITTEN: ";
constexpr char kFormatXml[] = "XML";
constexpr char kFormatVazi[] = "VAZI";
// Results after which the gateway holds no money to reverse (unless it reported a timeout).
constexpr const char* const kNothingToReverseResults[] = {"DECLINED", "ERROR"};
// Types that are reversals themselves: the host repeats its own VOID.
constexpr const char* const kHostReversalTypes[] = {"VOID", "VOIDEMV"};

using Field = std::string JournalEntry::*;
struct FieldRow {
  const char* key;
  Field field;
};
// The entry's lines, in the order written.
constexpr FieldRow kFields[] = {
    {"STATE", &JournalEntry::state},       {"TYPE", &JournalEntry::type},
    {"TRACE", &JournalEntry::trace},       {"AMOUNT", &JournalEntry::amount},
    {"ENDPOINT", &JournalEntry::endpoint}, {"ZTCLIENTID", &JournalEntry::clientId},
    {"ZTUSER", &JournalEntry::user},       {"FORMAT", &JournalEntry::format},
    {"TIME", &JournalEntry::time},         {"ZTUNIQUEID", &JournalEntry::uniqueId},
    {"RESULT", &JournalEntry::result},     {"RESTEXT", &JournalEntry::responseText},
    {"REASON", &JournalEntry::reason},     {"REVERSALFILE", &JournalEntry::reversalFile},
};

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder + platform::kPathSeparator + name;
}

// The owner of an entry: its name up to the last "-".
std::string OwnerOf(const std::string& entryName) {
  const std::size_t dash = entryName.rfind('-');
  return dash == std::string::npos ? std::string() : entryName.substr(0, dash);
}

// This process in the journal: its owner name, its entry count and the lock it holds in each
// journal folder it wrote to (tests change the folder within one process). Never destroyed: a
// host may call during process exit, and the locks must stay held until the process is gone.
struct Owner {
  std::mutex mutex;
  std::string name;
  unsigned long serial = 0;
  std::map<std::string, platform::FileLock*> locks;
};

Owner& ThisProcess() {
  static Owner* owner = [] {
    auto* o = new Owner;
    unsigned long random = 0;
    try {
      random = std::random_device()();
    } catch (...) {
      // No entropy source: the process id and the time still make the name unique.
    }
    o->name = "p" + std::to_string(platform::ProcessId()) + "-" +
              std::to_string(static_cast<long long>(platform::Now())) + "-" +
              std::to_string(random % 1000000);
    return o;
  }();
  return *owner;
}

// Creates the folder and takes this process's lock in it (once per folder).
bool HoldOwnerLock(const std::string& folder, std::string* error) {
  Owner& owner = ThisProcess();
  std::lock_guard<std::mutex> guard(owner.mutex);
  if (owner.locks.count(folder)) return true;
  if (!platform::CreatePrivateDirectory(folder, error)) return false;
  auto* lock = new platform::FileLock;
  const std::string locking = Join(folder, owner.name + kLockingSuffix);
  if (!lock->TryLock(locking) ||
      !platform::RenameFile(locking, Join(folder, owner.name + kLockSuffix))) {
    *error = "cannot lock " + Join(folder, owner.name + kLockSuffix);
    delete lock;
    platform::RemoveDurableFile(locking);
    return false;
  }
  owner.locks[folder] = lock;
  return true;
}

std::string NewEntryName() {
  Owner& owner = ThisProcess();
  std::lock_guard<std::mutex> guard(owner.mutex);
  return owner.name + "-" + std::to_string(++owner.serial) + kEntrySuffix;
}

bool IsOwnEntry(const std::string& name) {
  return EndsWith(name, kEntrySuffix) && OwnerOf(name) == ThisProcess().name;
}

// Values are one line each: "%", CR and LF are written as %25, %0D and %0A.
std::string Encode(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '%')
      out += "%25";
    else if (c == '\r')
      out += "%0D";
    else if (c == '\n')
      out += "%0A";
    else
      out += c;
  }
  return out;
}

std::string Decode(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const std::string code = value.substr(i, 3);
    if (code == "%25" || code == "%0D" || code == "%0A") {
      out += code == "%25" ? '%' : code == "%0D" ? '\r' : '\n';
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

bool ReadEntry(const std::string& folder, const std::string& name, JournalEntry* entry) {
  std::string text;
  if (!platform::ReadWholeFile(Join(folder, name), &text)) return false;
  if (!ParseEntryText(text, entry)) return false;
  entry->name = name;
  return true;
}

bool WriteEntry(const std::string& folder, const JournalEntry& entry, std::string* error) {
  return platform::WriteDurableFile(Join(folder, entry.name), EntryText(entry), error);
}

std::string LocalTimeText() {
  return platform::FormatTime(platform::LocalTime(platform::Now()), "%Y-%m-%d %H:%M:%S");
}

// A new entry for the record's transaction, as its request goes (or went) to the gateway.
JournalEntry EntryFor(const TransactionRecord& record, const std::string& type) {
  JournalEntry e;
  e.name = NewEntryName();
  e.state = kJournalSent;
  e.type = ToUpper(type);
  e.trace = record.ZTTRACE;
  // The amount the request carried: VAZI sends AMOUNT, XML the net sale amount.
  e.amount = record.isVazi ? record.AMOUNT : NetSaleAmount(record);
  e.endpoint = record.endpointUrl;
  e.clientId = record.ZTCLIENTID;
  e.user = record.ZTUSER;
  e.format = record.isVazi ? kFormatVazi : kFormatXml;
  e.time = LocalTimeText();
  return e;
}

[[noreturn]] void FailNotWritten(TransactionRecord& record, const std::string& detail) {
  WriteTrace("OUTCOME JOURNAL: " + detail);
  record.errorMessage = kMessageNotWritten + JournalDirectory();
  WriteTrace(record.errorMessage, kErrJournalNotWritten);
  throw FlowError(kErrJournalNotWritten);
}

bool NothingToReverse(const JournalEntry& e) {
  if (e.state != kJournalAnswered) return false;
  for (const char* text : gateway::kGatewayTimeoutTexts)
    if (e.responseText == text) return false;
  for (const char* result : kNothingToReverseResults)
    if (e.result == result) return true;
  return false;
}

}  // namespace

std::string StateDirectory() {
  const std::string configured = platform::Setting(kSettingStateDir, "");
  if (!configured.empty()) return configured;
  return platform::PerUserStateDirectory(kWindowsStateName, kPosixStateName);
}

std::string JournalDirectory() {
  const std::string state = StateDirectory();
  return state.empty() ? std::string() : Join(state, kJournalFolder);
}

std::string EntryText(const JournalEntry& entry) {
  std::string text = std::string(kFirstLine) + "\n";
  for (const FieldRow& row : kFields) text += std::string(row.key) + "=" + Encode(entry.*row.field) + "\n";
  return text;
}

bool ParseEntryText(const std::string& text, JournalEntry* entry) {
  std::size_t at = text.find('\n');
  if (at == std::string::npos || text.substr(0, at) != kFirstLine) return false;
  JournalEntry parsed;
  while (++at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;  // every line ends with a line break
    const std::string line = text.substr(at, end - at);
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) {
      for (const FieldRow& row : kFields)
        if (line.compare(0, equals, row.key) == 0 && equals == std::strlen(row.key))
          parsed.*row.field = Decode(line.substr(equals + 1));
    }
    at = end;
  }
  if (parsed.state.empty() || parsed.endpoint.empty()) return false;
  *entry = parsed;
  return true;
}

bool IsJournaled(const TransactionRecord& record) {
  const std::string type = ToUpper(record.TRANSTYPE);
  for (const char* reversal : kHostReversalTypes)
    if (type == reversal) return false;
  return MovesMoney(record);
}

void RequireJournal(TransactionRecord& record) {
  const std::string folder = JournalDirectory();
  std::string error = "no state folder: set " + std::string(kSettingStateDir);
  if (folder.empty() || !HoldOwnerLock(folder, &error)) FailNotWritten(record, error);
}

void JournalBeforePost(TransactionRecord& record) {
  RequireJournal(record);
  const std::string folder = JournalDirectory();
  JournalEntry entry = EntryFor(record, record.TRANSTYPE);
  if (!record.journalEntry.empty()) entry.name = record.journalEntry;
  std::string error;
  if (!WriteEntry(folder, entry, &error)) FailNotWritten(record, error);
  record.journalEntry = entry.name;
}

void JournalReply(const TransactionRecord& record, const std::string& reply) {
  if (record.journalEntry.empty()) return;
  const std::string folder = JournalDirectory();
  JournalEntry entry;
  std::string error = "cannot read " + record.journalEntry;
  if (ReadEntry(folder, record.journalEntry, &entry)) {
    entry.state = kJournalAnswered;
    entry.uniqueId = TagValue(reply, gateway::kReplyUniqueId);
    entry.result = TagValue(reply, "RESULT");
    entry.responseText = TagValue(reply, gateway::kReplyResponseText);
    if (WriteEntry(folder, entry, &error)) return;
  }
  // The SENT entry stays: it still names the transaction by trace number and amount.
  WriteTrace("OUTCOME JOURNAL NOT UPDATED: " + error);
}

void JournalReversalAnswered(TransactionRecord& record) {
  if (record.journalEntry.empty()) return;
  platform::RemoveDurableFile(Join(JournalDirectory(), record.journalEntry));
  record.journalEntry.clear();
}

bool JournalReversalPending(TransactionRecord& record, const std::string& reversalFile) {
  const std::string folder = JournalDirectory();
  std::string error = "no state folder";
  JournalEntry entry;
  if (record.journalEntry.empty() || !ReadEntry(folder, record.journalEntry, &entry)) {
    if (folder.empty() || !HoldOwnerLock(folder, &error)) {
      WriteTrace("OUTCOME JOURNAL: PENDING REVERSAL NOT WRITTEN: " + error);
      return false;
    }
    entry = EntryFor(record, record.reversedType);
    if (!record.journalEntry.empty()) entry.name = record.journalEntry;
  }
  entry.state = kJournalPending;
  entry.uniqueId = record.UID;
  entry.reason = record.reasonCode;
  entry.reversalFile = reversalFile;
  if (!WriteEntry(folder, entry, &error)) {
    WriteTrace("OUTCOME JOURNAL: PENDING REVERSAL NOT WRITTEN: " + error);
    return false;
  }
  record.journalEntry = entry.name;
  return true;
}

void JournalHandOver(TransactionRecord& record) {
  if (record.journalEntry.empty()) return;
  const std::string folder = JournalDirectory();
  JournalEntry entry;
  const bool pending = ReadEntry(folder, record.journalEntry, &entry) && entry.state == kJournalPending;
  if (!pending) platform::RemoveDurableFile(Join(folder, record.journalEntry));
  record.journalEntry.clear();
}

std::vector<JournalEntry> OwnPendingEntries() {
  std::vector<JournalEntry> out;
  const std::string folder = JournalDirectory();
  if (folder.empty()) return out;
  for (const std::string& name : platform::FileNamesIn(folder)) {
    JournalEntry entry;
    if (IsOwnEntry(name) && ReadEntry(folder, name, &entry) && entry.state == kJournalPending)
      out.push_back(entry);
  }
  return out;
}

std::vector<JournalEntry> TakeOverOrphanedEntries(const std::string& endpoint,
                                                  const std::string& clientId,
                                                  const std::string& user) {
  std::vector<JournalEntry> taken;
  const std::string folder = JournalDirectory();
  std::string error;
  if (folder.empty() || !HoldOwnerLock(folder, &error)) return taken;
  const std::string self = ThisProcess().name;
  const std::vector<std::string> names = platform::FileNamesIn(folder);
  std::set<std::string> owners;
  for (const std::string& name : names) {
    if (EndsWith(name, kEntrySuffix)) owners.insert(OwnerOf(name));
    if (EndsWith(name, kLockSuffix)) owners.insert(name.substr(0, name.size() - std::strlen(kLockSuffix)));
    if (EndsWith(name, kLockingSuffix) && name.rfind(self, 0) != 0) {
      // A process that died while taking its lock.
      platform::FileLock stale;
      if (stale.TryLock(Join(folder, name))) platform::RemoveDurableFile(Join(folder, name));
    }
  }
  owners.erase(self);
  for (const std::string& owner : owners) {
    platform::FileLock lock;
    if (!lock.TryLock(Join(folder, owner + kLockSuffix))) continue;  // that process lives
    bool left = false;
    for (const std::string& name : names) {
      if (name.rfind(owner + "-", 0) != 0) continue;
      if (EndsWith(name, kTemporarySuffix)) {
        platform::RemoveDurableFile(Join(folder, name));  // a write the process never finished
        continue;
      }
      if (!EndsWith(name, kEntrySuffix) || OwnerOf(name) != owner) continue;
      JournalEntry entry;
      if (!ReadEntry(folder, name, &entry)) {
        WriteTrace("OUTCOME JOURNAL: UNREADABLE ENTRY KEPT: " + name);
        left = true;
        continue;
      }
      if (entry.endpoint != endpoint || entry.clientId != clientId || entry.user != user) {
        left = true;  // for a call with that endpoint and identity
        continue;
      }
      if (NothingToReverse(entry)) {
        WriteTrace("OUTCOME JOURNAL: ENTRY OF AN ENDED PROCESS WAS " + entry.result +
                   ", NOTHING TO REVERSE, TRACE " + entry.trace);
        platform::RemoveDurableFile(Join(folder, name));
        continue;
      }
      JournalEntry mine = entry;
      mine.name = NewEntryName();
      mine.state = kJournalPending;
      if (mine.reason.empty()) mine.reason = gateway::kReasonTransportFailure;
      if (!WriteEntry(folder, mine, &error)) {
        WriteTrace("OUTCOME JOURNAL: ENTRY NOT TAKEN OVER: " + error);
        left = true;
        continue;
      }
      platform::RemoveDurableFile(Join(folder, name));
      taken.push_back(mine);
    }
    if (!left) platform::RemoveDurableFile(Join(folder, owner + kLockSuffix));
  }
  return taken;
}

bool RewriteEntry(const JournalEntry& entry) {
  std::string error;
  if (WriteEntry(JournalDirectory(), entry, &error)) return true;
  WriteTrace("OUTCOME JOURNAL NOT UPDATED: " + error);
  return false;
}

void RemoveEntry(const JournalEntry& entry) {
  platform::RemoveDurableFile(Join(JournalDirectory(), entry.name));
}

}  // namespace zt
