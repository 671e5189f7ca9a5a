// Card data left in a host's memory after a call. A small host process (tests/memory) loads the
// shared library, makes one call of a card path against both simulators, wipes its own copies of
// the parameters and of the result, waits for the library's work after the return, and says
// READY. The test then reads the host's whole memory (/proc/PID/maps and /proc/PID/mem) for the
// card data the PIN pad simulator sent and the credentials the host passed, each as text, as
// hexadecimal digits of either case and as packed bytes (BCD), and counts the copies: none may
// be left.
#include <gtest/gtest.h>

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emv_data.h"
#include "gateway_simulator.h"
#include "pinpad_simulator.h"
#include "scenario.h"
#include "support/child_process.h"
#include "support/hex_text.h"
#include "support/pseudo_terminal.h"
#include "support/scoped_setting.h"
#include "support/work_dir.h"

#if defined(ZT_MEMORY_HOST_PATH) && defined(__linux__)
namespace zt::test {
namespace {

// Credentials the host passes: long enough that a match is never chance.
const char kPassword[] = "pw-Q7v3kX9mRt2";
const char kKey[] = "key-Z8n4cW1pLs6";

enum class Entry { kOnDemand, kCardRead, kCustom };

struct Path {
  const char* name;
  Entry entry;
  const char* parameters;  // after the credentials (on-demand) or whole (the others)
  sim::CardKind kind;
  const char* pan;
  const char* cvv;
  bool onlinePin;  // chip: tag 99 in 33.02
  bool pinEntered;  // a PIN block comes with message 31 (debit, SWIPEFORPIN)
  const char* result;  // what the host reports of its result
};

const char kSale[] =
    "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>SALE</TRANSTYPE><CONNECTTO>127.0.0.1</CONNECTTO>"
    "<AMOUNT>10.00</AMOUNT><URL>2</URL><ENTRYTIMEOUT>30</ENTRYTIMEOUT>";

const Path kPaths[] = {
    {"swipe", Entry::kOnDemand, "", sim::CardKind::kSwipe, "4111111111111111", "", false, false,
     "APPROVAL"},
    {"keyed with CVV", Entry::kOnDemand, "<ALLOWCVV>1</ALLOWCVV>", sim::CardKind::kKeyed,
     "371449635398431", "4821", false, false, "APPROVAL"},
    {"debit with PIN", Entry::kOnDemand, "<ISDEBIT>1</ISDEBIT>", sim::CardKind::kSwipe,
     "4012888888881881", "", false, true, "APPROVAL"},
    {"chip with online PIN", Entry::kOnDemand, "", sim::CardKind::kChip, "4761739001010119", "",
     true, false, "APPROVAL"},
    // Not 5454...: packed, it is the text "TTTT", which other data holds by chance.
    {"contactless", Entry::kOnDemand, "", sim::CardKind::kContactless, "2223003122003222", "",
     false, false, "APPROVAL"},
    {"card read", Entry::kCardRead, "", sim::CardKind::kSwipe, "6011000990139424", "", false,
     false, "TRACKS"},
    {"SWIPEFORPIN", Entry::kCustom, "SWIPEFORPIN|127.0.0.1|12.5|x|30", sim::CardKind::kSwipe,
     "5105105105105100", "", false, true, "SUCCESS"},
};

const char* EntryName(Entry e) {
  switch (e) {
    case Entry::kOnDemand: return "Ext_Ingenico_ProcessOnDemand";
    case Entry::kCardRead: return "Ext_Ingenico_ProcessCardRead";
    case Entry::kCustom: return "Ext_Ingenico_ZtCustom";
  }
  return "";
}

// Hexadecimal digits (a card number, a PIN block, a track 2 with 'D') packed two to a byte,
// an odd one padded with F as the chip pads.
std::string Packed(std::string digits) {
  if (digits.size() % 2) digits += 'F';
  return Unhex(digits);
}

bool AllHex(const std::string& s) {
  return s.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
}

struct Needle {
  std::string what;      // "PAN as text" ...
  std::string bytes;
};

// One secret in every form searched for.
void AddForms(const std::string& what, const std::string& text, std::vector<Needle>* out) {
  std::string upper = text, lower = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  out->push_back({what + " as text", text});
  if (lower != text) out->push_back({what + " as lower-case text", lower});
  if (upper != text) out->push_back({what + " as upper-case text", upper});
  out->push_back({what + " as upper-case hex", Hex(text, true)});
  out->push_back({what + " as lower-case hex", Hex(text, false)});
  if (AllHex(text)) out->push_back({what + " as BCD", Packed(upper)});
}

// What the track texts hold between their sentinels.
std::string Inside(const std::string& track) {
  std::string t = track;
  if (!t.empty() && (t[0] == '%' || t[0] == ';')) t.erase(0, 1);
  if (!t.empty() && t.back() == '?') t.pop_back();
  return t;
}

std::vector<Needle> NeedlesOf(const Path& p, const sim::CardSpec& card) {
  std::vector<Needle> out;
  AddForms("card number", card.pan, &out);
  if (p.kind == sim::CardKind::kSwipe) {
    AddForms("track 1", Inside(sim::SwipedTrack1(card)), &out);
    AddForms("track 2", Inside(sim::SwipedTrack2(card)), &out);
  }
  if (p.kind == sim::CardKind::kKeyed) {
    AddForms("keyed track (with the CVV)", Inside(sim::KeyedTrack2(card)), &out);
    AddForms("CVV after the expiry", card.expiry + card.cvv, &out);
  }
  if (p.kind == sim::CardKind::kChip || p.kind == sim::CardKind::kContactless) {
    std::string t57 = card.pan + "D" + card.expiry + card.serviceCode;
    AddForms("track 2 equivalent", t57, &out);
  }
  if (p.onlinePin || p.pinEntered) {
    // The block depends on the simulator's transaction counter: every value a short session
    // can reach.
    for (int counter = 0; counter < 16; ++counter)
      AddForms("PIN block", sim::PinData("1234", card.pan, counter).substr(0, 16), &out);
  }
  if (p.entry == Entry::kOnDemand) {
    AddForms("ZTPASS", kPassword, &out);
    AddForms("ZTKEY", kKey, &out);
  }
  return out;
}

struct Found {
  std::map<std::string, int> count;  // by needle
  std::vector<std::string> where;    // "needle at address (mapping)"
};

// Reads every readable mapping of `pid` and counts each needle's occurrences.
Found ScanMemory(long long pid, const std::vector<Needle>& needles) {
  Found found;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  const int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  EXPECT_GE(mem, 0) << "cannot open the host's memory";
  if (mem < 0) return found;
  std::string line;
  std::vector<char> buffer;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, name;
    fields >> range >> perms >> offset >> device >> inode;
    std::getline(fields, name);
    name.erase(0, name.find_first_not_of(' '));
    if (perms.empty() || perms[0] != 'r' || name == "[vvar]" || name == "[vsyscall]") continue;
    const std::size_t dash = range.find('-');
    const unsigned long long begin = std::stoull(range.substr(0, dash), nullptr, 16);
    const unsigned long long end = std::stoull(range.substr(dash + 1), nullptr, 16);
    // Sanitizer shadow and reserved ranges are huge and hold nothing of ours.
    if (end - begin > (1ull << 30)) continue;
    buffer.resize(end - begin);
    std::size_t got = 0;
    while (got < buffer.size()) {
      const ssize_t n = pread(mem, buffer.data() + got, buffer.size() - got,
                              static_cast<off_t>(begin + got));
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    for (const Needle& n : needles) {
      const char* at = buffer.data();
      const char* stop = buffer.data() + got;
      while (at < stop) {
        const void* hit = memmem(at, static_cast<std::size_t>(stop - at), n.bytes.data(),
                                 n.bytes.size());
        if (!hit) break;
        const char* h = static_cast<const char*>(hit);
        ++found.count[n.what];
        std::ostringstream where;
        where << n.what << " at 0x" << std::hex << begin + (h - buffer.data()) << " ("
              << (name.empty() ? "anonymous" : name) << ")";
        found.where.push_back(where.str());
        at = h + 1;
      }
    }
  }
  close(mem);
  return found;
}

std::string JsonOf(const Path& p, const sim::CardSpec& card) {
  std::string json = std::string(R"({"card":{"kind":")") + sim::CardKindName(p.kind) +
                     R"(","pan":")" + card.pan + R"(","expiry":")" + card.expiry + R"(")";
  if (!card.cvv.empty()) json += R"(,"cvv":")" + card.cvv + R"(")";
  if (p.onlinePin) json += R"(,"onlinePin":true)";
  return json + "}}";
}

// The posts go over HTTPS, as in production, so OpenSSL's record buffers are searched too.
TEST(MemoryResidue, NoCardDataLeftAfterEachCardPath) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator keeps freed blocks in its own quarantine and shadow "
                  "memory, so its counts are not the normal build's; the normal build counts";
#endif
  std::map<std::string, std::map<std::string, int>> table;  // path -> needle -> copies
  for (const Path& p : kPaths) {
    SCOPED_TRACE(p.name);
    ScopedWorkDir dir;
    sim::PinpadOptions pinpadOptions;
    pinpadOptions.port = 0;
    pinpadOptions.pty = p.entry == Entry::kCardRead;
    sim::PinpadSimulator pinpad(pinpadOptions);
    std::string error;
    ASSERT_TRUE(pinpad.Start(&error)) << error;
    sim::GatewayOptions gatewayOptions;
    gatewayOptions.port = 0;
    gatewayOptions.tlsPort = 0;
    gatewayOptions.caDir = (dir.path() / "ca").string();
    sim::GatewaySimulator gateway(gatewayOptions);
    ASSERT_TRUE(gateway.Start(&error)) << error;

    sim::CardSpec card;
    card.kind = p.kind;
    card.pan = p.pan;
    card.expiry = "2912";
    card.cvv = p.cvv;
    card.onlinePin = p.onlinePin;
    card.serviceCode = p.kind == sim::CardKind::kSwipe || p.kind == sim::CardKind::kKeyed
                           ? "101" : "201";
    std::string json = JsonOf(p, card);
    if (p.kind != sim::CardKind::kKeyed)
      json.insert(json.find("}}"), R"(,"serviceCode":")" + card.serviceCode + R"(")");
    ASSERT_TRUE(pinpad.LoadScenarioJson(json, &error)) << error << "\n" << json;

    std::unique_ptr<ScopedSetting> port;
    if (pinpadOptions.pty)
      port = std::make_unique<ScopedSetting>("ZTINGENICO_CARDREAD_PORT", pinpad.ptyPath());
    else
      port = std::make_unique<ScopedSetting>("ZTINGENICO_TERMINAL_PORT",
                                             std::to_string(pinpad.port()));
    ScopedSetting url("ZTINGENICO_LOCAL_URL", gateway.tlsUrl());
    ScopedSetting ca("ZTINGENICO_CA_BUNDLE", gateway.caBundlePath());

    std::string parameters = p.parameters;
    if (p.entry == Entry::kOnDemand)
      parameters = std::string(kSale) + "<ZTCLIENTID>client</ZTCLIENTID><ZTUSER>user</ZTUSER>" +
                   "<ZTPASS>" + kPassword + "</ZTPASS><ZTKEY>" + kKey + "</ZTKEY>" + parameters;

    ChildProcess host;
    const std::string output = (dir.path() / "host.txt").string();
    ASSERT_TRUE(host.Start({ZT_MEMORY_HOST_PATH, ZT_SHARED_LIBRARY_PATH, EntryName(p.entry),
                            parameters},
                           output));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::string said;
    while (std::chrono::steady_clock::now() < end && host.Running()) {
      said = ReadFile(output);
      if (said.find("READY") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(said.find("READY"), std::string::npos) << "the host did not finish: " << said;
    ASSERT_EQ(said.substr(0, said.find('\n')), p.result) << said;

    const Found found = ScanMemory(host.Handle(), NeedlesOf(p, card));
    host.Kill();
    host.Wait();
    table[p.name] = found.count;
    std::string where;
    for (std::size_t i = 0; i < found.where.size() && i < 40; ++i) where += found.where[i] + "\n";
    EXPECT_TRUE(found.where.empty()) << found.where.size() << " copies left after the call:\n"
                                     << where;
  }
  // The counts per path, for the record.
  for (const auto& [path, counts] : table) {
    std::string line = path + ":";
    if (counts.empty()) line += " none";
    for (const auto& [what, n] : counts) line += " " + what + " " + std::to_string(n) + ";";
    std::printf("%s\n", line.c_str());
  }
}

}  // namespace
}  // namespace zt::test
#else
TEST(MemoryResidue, NoCardDataLeftAfterEachCardPath) {
  GTEST_SKIP() << "reads the host's memory through /proc, which only Linux has";
}
#endif
