// The outcome journal: what an entry holds, the refusal when it cannot be written, and the take
// over of entries whose process has ended (never of a live one's), with the reversal each needs.
#include <filesystem>
#include <string>
#include <vector>

#include "gateway/gateway_client.h"
#include "gateway/outcome_journal.h"
#include "gateway_sim_fixture.h"
#include "platform/durable_file.h"
#include "record/error_codes.h"
#include "support/heap_result.h"
#include "text/text_helpers.h"
#include "ztIngenico.h"

namespace zt::test {
namespace {

namespace fs = std::filesystem;
using Types = std::vector<std::string>;

class OutcomeJournal : public GatewaySimTest {
 protected:
  // A fresh state folder per test, inside this process's state folder (under the test
  // artifacts, where the card-data scan reads what the journal left), never in the test's work
  // folder: this process keeps its lock file open and locked in every journal folder it used
  // until it ends, so such a folder cannot be deleted meanwhile. Under wine every try to delete
  // a locked file holds one more descriptor in the wine server, and the work folder's removal
  // retries until the server has none left.
  void SetUp() override {
    GatewaySimTest::SetUp();
    ASSERT_FALSE(StateDirectory().empty());
    static int run = 0;  // a test repeated in one process gets a new folder
    stateFolder_ = fs::path(StateDirectory()) / (TestName() + "-" + std::to_string(++run));
    state_ = std::make_unique<ScopedSetting>("ZTINGENICO_STATE_DIR", stateFolder_.string());
  }
  static std::string TestName() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  fs::path Journal() const { return stateFolder_ / "journal"; }
  std::vector<std::string> EntryTexts() const {
    std::vector<std::string> texts;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Journal(), ec))
      if (e.path().extension() == ".entry") texts.push_back(ReadFile(e.path()));
    return texts;
  }

  // An entry of another process, "pOther-1-1"; `state` and the rest as given.
  JournalEntry Orphan(const std::string& trace) const {
    JournalEntry e;
    e.name = "pOther-1-1-" + trace + ".entry";
    e.state = kJournalSent;
    e.type = "SALE";
    e.trace = trace;
    e.amount = "5.00";
    e.endpoint = sim_->url();
    e.clientId = "101";
    e.user = "user";
    e.format = "XML";
    e.time = "2025-01-01 12:00:00";
    return e;
  }
  void Write(const JournalEntry& e) const {
    std::string error;
    ASSERT_TRUE(platform::CreatePrivateDirectory(Journal().string(), &error)) << error;
    ASSERT_TRUE(platform::WriteDurableFile((Journal() / e.name).string(), EntryText(e), &error))
        << error;
  }
  std::string OtherLock() const { return (Journal() / "pOther-1-1.lock").string(); }

  fs::path stateFolder_;
  std::unique_ptr<ScopedSetting> state_;
};

// Written before the post, updated with the reply: what names the transaction to the gateway,
// never the card or the secrets.
TEST_F(OutcomeJournal, EntryNamesTheTransactionWithoutCardDataOrSecrets) {
  TransactionRecord r = Sale("10.00");
  r.ZTTRACE = "TRACE-J1";
  r.ZTPASS = "S3cretPw";
  r.ZTKEY = "K3yValue";
  r.TAXAMOUNT = "1.00";
  const std::string reply = RunGatewayTransaction(r);
  const auto texts = EntryTexts();
  ASSERT_EQ(texts.size(), 1u);
  JournalEntry e;
  ASSERT_TRUE(ParseEntryText(texts[0], &e)) << texts[0];
  EXPECT_EQ(e.state, kJournalAnswered);
  EXPECT_EQ(e.type, "SALE");
  EXPECT_EQ(e.trace, "TRACE-J1");
  EXPECT_EQ(e.amount, "9.00") << "the net sale amount the request carried";
  EXPECT_EQ(e.endpoint, sim_->url());
  EXPECT_EQ(e.clientId, "101");
  EXPECT_EQ(e.user, "user");
  EXPECT_EQ(e.uniqueId, TagValue(reply, "ZTUNIQUEID"));
  EXPECT_EQ(e.result, "APPROVAL");
  for (const char* secret : {"4111", "S3cretPw", "K3yValue", "DOE", "2512"})
    EXPECT_EQ(texts[0].find(secret), std::string::npos) << secret << " in\n" << texts[0];
#ifndef _WIN32
  EXPECT_EQ(fs::status(Journal()).permissions(), fs::perms::owner_all);
#endif
  // Handed over: gone.
  JournalHandOver(r);
  EXPECT_TRUE(EntryTexts().empty());
}

TEST_F(OutcomeJournal, EntryTextRoundTripsLineBreaks) {
  JournalEntry e = Orphan("A%0A\nB\r");
  JournalEntry back;
  ASSERT_TRUE(ParseEntryText(EntryText(e), &back));
  EXPECT_EQ(back.trace, e.trace);
  EXPECT_FALSE(ParseEntryText("something else\nSTATE=SENT\n", &back));
  EXPECT_FALSE(ParseEntryText(EntryText(e).substr(0, 40), &back)) << "a cut entry is refused";
}

// No journal, no money-moving call: refused with 752 naming the folder, before anything is sent;
// calls that move no money go on.
TEST_F(OutcomeJournal, UnwritableJournalRefusesMoneyMovingCallsBeforeAnythingIsSent) {
  std::string error;
  const fs::path blocked = dir_.path() / "not-a-folder";
  ASSERT_TRUE(platform::WriteDurableFile(blocked.string(), "x", &error)) << error;
  ScopedSetting state("ZTINGENICO_STATE_DIR", blocked.string());
  struct Case {
    const char* parameters;
    const char* code;
  } cases[] = {
      {"<TRANSTYPE>REFUND</TRANSTYPE><AMOUNT>2.00</AMOUNT>", "752"},
      {"<TRANSTYPE>TOKENSALE</TRANSTYPE><AMOUNT>2.00</AMOUNT><TOKEN>T1</TOKEN>", "752"},
      {"<TRANSTYPE>BATCHINQUIRY</TRANSTYPE>", ""},
  };
  for (const Case& c : cases) {
    sim_->ClearExchanges();
    ztIngenicoFuncs::MyZtIngenicoFuncs funcs;
    const std::string result = TakeResult(funcs.Ingenico_ProcessOnDemand(
        (std::string("<ZTTYPE>XML</ZTTYPE>") + c.parameters +
         "<ZTCLIENTID>101</ZTCLIENTID><ZTKEY>key</ZTKEY><ZTUSER>user</ZTUSER><ZTPASS>pass</ZTPASS>"
         "<URL>2</URL>")
            .c_str()));
    EXPECT_EQ(TagValue(result, "ERRORCODE"), c.code) << result;
    if (*c.code) {
      EXPECT_EQ(TagValue(result, "ERRORMESSAGE"),
                "JOURNAL NOT WRITTEN: " + (blocked / "journal").string());
      EXPECT_TRUE(sim_->ReceivedTypes().empty()) << c.parameters;
    } else {
      EXPECT_EQ(sim_->ReceivedTypes(), (Types{"BATCHINQUIRY"}));
    }
  }
  // The gateway post itself refuses too.
  sim_->ClearExchanges();
  TransactionRecord r = Sale("10.00");
  EXPECT_EQ(CodeOf([&] { RunGatewayTransaction(r); }), kErrJournalNotWritten);
  EXPECT_TRUE(sim_->ReceivedTypes().empty());
}

// The entry of an ended process is reversed by the next call with the same endpoint and
// merchant identity: by the gateway's id when its approval is known, else by trace number and
// amount; a plain decline needs nothing.
TEST_F(OutcomeJournal, EntriesOfAnEndedProcessAreReversedAsTheyNeed) {
  struct Case {
    const char* why;
    const char* state;
    const char* uniqueId;
    const char* result;
    const char* restext;
    const char* expectVoid;  // "id", "trace" or "" for none
  } cases[] = {
      {"posted, no reply", kJournalSent, "", "", "", "trace"},
      {"approved, not handed over", kJournalAnswered, "100000777", "APPROVAL", "APPROVED", "id"},
      {"declined: nothing to reverse", kJournalAnswered, "100000778", "DECLINED", "DECLINED", ""},
      {"a gateway timeout", kJournalAnswered, "100000779", "DECLINED", "TIMEOUT", "id"},
      {"a pending reversal", kJournalPending, "100000780", "", "", "id"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    sim_->ClearExchanges();
    JournalEntry e = Orphan("ORPHAN" + std::to_string(++n));
    e.state = c.state;
    e.uniqueId = c.uniqueId;
    e.result = c.result;
    e.responseText = c.restext;
    Write(e);
    const TransactionRecord caller = Sale("1.00");
    std::vector<StartReversal> sent;
    EXPECT_EQ(SendPendingReversals(caller, &sent), 0);
    EXPECT_TRUE(EntryTexts().empty());
    EXPECT_FALSE(fs::exists(OtherLock())) << "the ended owner's lock file goes with its entries";
    if (!*c.expectVoid) {
      EXPECT_TRUE(sim_->ReceivedTypes().empty());
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(ExchangeTypes(), (Types{"VOID"}));
    const std::string request = Exchanges()[0].request;
    EXPECT_EQ(TagValue(request, "ZTTRACE"), e.trace) << request;
    EXPECT_EQ(TagValue(request, "ZTUSER"), "user") << request;
    if (std::string(c.expectVoid) == "id") {
      EXPECT_NE(request.find("<EMVAUTOREVERSAL>FALSE</EMVAUTOREVERSAL><ZTUNIQUEID>" +
                             e.uniqueId + "</ZTUNIQUEID>"), std::string::npos) << request;
    } else {
      EXPECT_NE(request.find("<EMVAUTOREVERSAL>TRUE</EMVAUTOREVERSAL>"), std::string::npos);
      EXPECT_EQ(TagValue(request, "ZTUNIQUEID"), "") << request;
      EXPECT_EQ(TagValue(request, "ZTSALEAMOUNT"), "5.00") << request;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].confirmed);
    const std::string report = StartReversalsReport(sent, false);
    EXPECT_EQ(TagValue(TagValue(report, "RECOVEREDREVERSALS"), "TRACENUMBER"), e.trace) << report;
    EXPECT_EQ(TagValue(report, "OUTCOME"), "CONFIRMED") << report;
  }
}

// Two lanes on one workstation: a live process's entries are never touched, and entries of
// another endpoint or identity wait for their own caller.
TEST_F(OutcomeJournal, LiveOwnersAndOtherCallersEntriesStay) {
  Write(Orphan("LIVE1"));
  JournalEntry otherUser = Orphan("OTHERUSER");
  otherUser.name = "pOther-2-2-1.entry";
  otherUser.user = "someone";
  Write(otherUser);
  platform::FileLock live;
  ASSERT_TRUE(live.TryLock(OtherLock()));
  const TransactionRecord caller = Sale("1.00");
  EXPECT_EQ(SendPendingReversals(caller), 0);
  EXPECT_TRUE(sim_->ReceivedTypes().empty());
  EXPECT_EQ(EntryTexts().size(), 2u);

  live.Release();  // the owner ends
  EXPECT_EQ(SendPendingReversals(caller), 0);
  EXPECT_EQ(ExchangeTypes(), (Types{"VOID"}));
  const auto left = EntryTexts();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_NE(left[0].find("TRACE=OTHERUSER\n"), std::string::npos);
}

// With the gateway holding every VOID, three reversals hold a call up a few seconds at most:
// each post is short, and those without a turn stay pending, never dropped.
TEST_F(OutcomeJournal, ReversalsAtTheStartOfACallAreBounded) {
  Scenario(R"({"rules":[{"type":"VOID","delayMs":20000}]})");
  for (const char* trace : {"SLOW1", "SLOW2", "SLOW3"}) {
    JournalEntry e = Orphan(trace);
    e.name = std::string("pOther-1-1-") + trace + ".entry";
    Write(e);
  }
  const TransactionRecord caller = Sale("1.00");
  std::vector<StartReversal> sent;
  EXPECT_EQ(SendPendingReversals(caller, &sent), 3);
  EXPECT_LE(sim_->ReceivedTypes().size(), 2u) << "no turn for the third";
  EXPECT_EQ(PendingReversals().size(), 3u) << "none is dropped";
  EXPECT_NE(dir_.ReadAll("Logs").find("NO TIME LEFT"), std::string::npos);
  EXPECT_NE(StartReversalsReport(sent, false).find("<OUTCOME>PENDING</OUTCOME>"),
            std::string::npos);
  sim_->Stop();  // the held VOIDs are abandoned
}

// A reversal that overtakes its original is kept by the simulator, which voids the original on
// arrival, as card networks do.
TEST_F(OutcomeJournal, SimulatorVoidsAnOriginalThatArrivesAfterItsReversal) {
  TransactionRecord reversal = Sale("10.00");
  reversal.ZTTRACE = "OVERTAKEN";
  reversal.TRANSTYPE = "VOID";
  reversal.emvAutoReversal = true;
  reversal.reasonCode = "2502";
  const std::string voidReply = HttpPost(BuildPaymentRequest(reversal), sim_->url(), 10);
  EXPECT_EQ(TagValue(voidReply, "RESTEXT"), "NOTHING TO REVERSE") << voidReply;
  TransactionRecord sale = Sale("10.00");
  sale.ZTTRACE = "OVERTAKEN";
  HttpPost(BuildPaymentRequest(sale), sim_->url(), 10);
  TransactionRecord another = Sale("10.00");
  another.ZTTRACE = "OTHER";
  HttpPost(BuildPaymentRequest(another), sim_->url(), 10);
  const auto ledger = sim_->Transactions();
  ASSERT_EQ(ledger.size(), 2u);
  EXPECT_TRUE(ledger[0].approved && ledger[0].voided) << "the original is voided on arrival";
  EXPECT_FALSE(ledger[1].voided) << "another trace number is untouched";
}

}  // namespace
}  // namespace zt::test
