#include "flows/custom_request.h"

#include <utility>

#include "flows/call_failures.h"
#include "flows/request_parameters.h"
#include "flows/trace_copy.h"
#include "output/trace_log.h"
#include "text/text_helpers.h"

namespace zt {
namespace {

constexpr int kDefaultPolls = 50;

struct CommandRow {
  const char* name;
  CustomCommand command;
};
constexpr CommandRow kCommands[] = {
    {"SWIPEFORPIN", CustomCommand::kSwipeForPin}, {"RESETREADER", CustomCommand::kResetReader},
    {"TESTPARAM", CustomCommand::kTestParam},     {"FILEWRITE", CustomCommand::kFileWrite},
    {"GETINFO", CustomCommand::kGetInfo},
};

// Cuts "|"-separated fields from the left of a text.
class FieldReader {
 public:
  explicit FieldReader(std::string text) : rest_(std::move(text)) {}

  // The next field. What follows its "|" remains; without a "|" the field is the whole remaining
  // text, which remains as it is.
  std::string Next() {
    const std::size_t bar = rest_.find('|');
    if (bar == std::string::npos) return rest_;
    std::string field = rest_.substr(0, bar);
    rest_.erase(0, bar + 1);
    return field;
  }
  const std::string& rest() const { return rest_; }

 private:
  std::string rest_;
};

// The poll count of SWIPEFORPIN, never above the entry timeout's upper bound.
int PollCount(const std::string& field) {
  const long n = LeadingNumber(field);
  return n > kMaximumEntryTimeout ? kMaximumEntryTimeout : n < 0 ? 0 : static_cast<int>(n);
}

void TakeSwipeFields(FieldReader& fields, TransactionRecord& record, CustomRequest& request) {
  const std::string amount = fields.Next();
  const std::string unused = fields.Next();
  const std::string polls = fields.Next();
  if (amount.empty() || unused.empty() || polls.empty())
    FailFlow(record, kErrParameters, "PASSING DATA ERROR");
  // Amounts are checked as everywhere else: "12.345" is refused, never read as 1234.50.
  record.AMOUNT = NormalizeAmount(amount);
  long cents = 0;
  if (record.AMOUNT.empty() || !AmountToCents(record.AMOUNT, &cents))
    FailFlow(record, kErrParameters, "INVALID AMOUNT");
  request.polls = PollCount(polls);
}

void ParsePositional(const std::string& parameters, TransactionRecord& record,
                     CustomRequest& request) {
  FieldReader fields(parameters);
  record.TRANSTYPE = fields.Next();
  record.CONNECTTO = fields.Next();
  if (record.TRANSTYPE.empty() || record.CONNECTTO.empty())
    FailFlow(record, kErrParameters, "PASSING DATA ERROR 0");
  WriteTrace(TraceCopy(record.TRANSTYPE));
  request.echo = fields.rest();
  if (request.command == CustomCommand::kSwipeForPin) TakeSwipeFields(fields, record, request);
  if (request.command == CustomCommand::kFileWrite) {
    const std::string directory = fields.Next();
    request.fileName = fields.Next();
    request.localFile = directory + request.fileName;
  }
}

void ParseTagged(const std::string& parameters, TransactionRecord& record, CustomRequest& request) {
  ParseTagFormat(parameters, record);
  WriteTrace(TraceCopy(record.TRANSTYPE));
  request.echo = parameters;
  // The parser reads an absent amount as 0.00; here it means none was given.
  if (TagValue(parameters, "AMOUNT").empty()) record.AMOUNT.clear();
  request.polls = record.ENTRYTIMEOUT > 0 ? record.ENTRYTIMEOUT : kDefaultPolls;
  if (request.command == CustomCommand::kFileWrite)
    FailFlow(record, kErrParameters, "PASSING DATA ERROR");
}

bool FindCommand(const std::string& name, CustomCommand* command) {
  for (const CommandRow& row : kCommands) {
    if (name == row.name) {
      *command = row.command;
      return true;
    }
  }
  return false;
}

}  // namespace

CustomRequest ParseCustomRequest(const std::string& parameters, TransactionRecord& record) {
  CustomRequest request;
  request.polls = kDefaultPolls;
  // The command decides which fields follow, so it is looked up first; an unknown one is
  // refused once the parameters have been read.
  const bool tagged = IsTagFormat(parameters);
  const std::string name =
      tagged ? TagValue(parameters, "TRANSTYPE") : FieldReader(parameters).Next();
  const bool known = FindCommand(name, &request.command);
  if (tagged)
    ParseTagged(parameters, record, request);
  else
    ParsePositional(parameters, record, request);
  if (!known) FailFlow(record, kErrUndefinedCommand, "UNDEFINED COMMAND");
  return request;
}

}  // namespace zt
