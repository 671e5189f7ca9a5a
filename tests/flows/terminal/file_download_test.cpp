// File download: escaping, packets, segment numbers, progress display, failures, and files
// arriving at the terminal byte for byte.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/work_dir.h"
#include "terminal_fixture.h"

namespace zt::test {
namespace {

// Adds a folder of the test's own, for local files and for the trace the tests read. It also turns
// what the simulator received into a transcript, so a whole transfer is compared as one list of
// lines.
class FileDownload : public TerminalFixture {
 protected:
  // Writes `bytes` to a local file of the test's own folder and returns its path.
  std::string LocalFile(const std::string& bytes) {
    // Every call writes the same file with trunc, so a row's content replaces the last row's whole
    // and an empty string leaves an empty file.
    const std::string path = (dir_.path() / "download.bin").string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // What reached the terminal: "62:type:segment:name:length" per packet, "24:text" per line
  // shown, the number of anything else.
  std::vector<std::string> Transcript() const {
    // A 62 line's last field is the length of the data as sent, after escaping, not the number of
    // file bytes it carries.
    std::vector<std::string> out;
    for (const wire::Message& m : sim_->Received()) {
      if (m.number == kMsgFileWrite)
        out.push_back("62:" + ValueOf(m, kP62ReqPacketType) + ":" +
                      ValueOf(m, kP62ReqSegmentNumber) + ":" + ValueOf(m, kP62ReqFileName) + ":" +
                      std::to_string(ValueOf(m, kP62ReqData).size()));
      else if (m.number == kMsgForm)
        out.push_back("24:" + ValueOf(m, kP24ReqElementValue));
      else
        out.push_back(std::to_string(m.number));
    }
    return out;
  }

  ScopedWorkDir dir_;
};

// Shown after the last packet in every transcript these tests expect.
const char kRestart[] = "24:Restarting Reader...";

// Progress(50) gives 24:File Transmitting...50%.
std::string Progress(int percent) {
  return "24:File Transmitting..." + std::to_string(percent) + "%";
}

// A packet holds at most 3984 bytes of escaped data. A file that fits gives one packet of type 0.
// Otherwise the first packet is type 1, the last is type 3 and any between are type 2; segments
// count up from 01, and only the first names the file. 2000 line feeds escape to 4000 bytes, 3984
// in the first packet and 16 in the second. 1000 0xFF bytes plus 1000 zero bytes also escape to
// 4000.
TEST_F(FileDownload, PacketsFollowTheEscapedLength) {
  std::vector<std::string> tenPackets;
  for (int i = 1; i <= 10; ++i) {
    const char* type = i == 1 ? "1" : i == 10 ? "3" : "2";
    char segment[3];
    // Two digits and the terminator fill the 3-byte buffer for 1 to 10.
    std::snprintf(segment, sizeof segment, "%02d", i);
    tenPackets.push_back(std::string("62:") + type + ":" + segment + ":" + (i == 1 ? "F.K3Z" : "") +
                         ":3984");
    if (i < 10) tenPackets.push_back(Progress(i * 10));
  }
  tenPackets.push_back(kRestart);

  const struct {
    std::string content;
    std::vector<std::string> transcript;
    const char* why;
  } rows[] = {
      {std::string(3984, 'A'), {"62:0:01:F.K3Z:3984", kRestart}, "3984 bytes: single form"},
      {std::string(3985, 'A'),
       {"62:1:01:F.K3Z:3984", Progress(50), "62:3:02::1", kRestart},
       "3985 bytes: two packets, 50% after the first"},
      {std::string(2000, '\n'),
       {"62:1:01:F.K3Z:3984", Progress(50), "62:3:02::16", kRestart},
       "2000 line feeds escape to 4000 bytes"},
      {std::string(1000, '\xFF') + std::string(1000, '\x00'),
       {"62:1:01:F.K3Z:3984", Progress(50), "62:3:02::16", kRestart},
       "0xFF doubles, 0x00 escapes"},
      {std::string(10 * 3984, 'A'), tenPackets, "10 packets: 10% to 90%, nothing after the last"},
      {"", {"62:0:01:F.K3Z:0", kRestart}, "an empty file is one empty single form"},
  };
  for (const auto& row : rows) {
    sim_->ClearReceived();
    EXPECT_EQ(0, funcs_.Ingenico_FILEWRITE(LocalFile(row.content), "F.K3Z")) << row.why;
    EXPECT_EQ(row.transcript, Transcript()) << row.why;
    // Whatever the escaping, the simulator must hold the original bytes under the target name.
    EXPECT_TRUE(sim_->HasFile("F.K3Z")) << row.why;
    EXPECT_EQ(Hex(row.content), Hex(sim_->File("F.K3Z"))) << row.why;
    // A successful transfer leaves a result text that opens with the id and a status, and has no
    // RESULT element, which only a refusal adds.
    const std::string slot = propertySlots().Take(kMsgFileWrite);
    EXPECT_EQ(0u, slot.find("<MESSAGE_ID>62</MESSAGE_ID><P62_RES_STATUS>")) << slot;
    EXPECT_EQ(std::string::npos, slot.find("RESULT>")) << slot;
  }
}

// With three packets, the trace must show the packet count, then one line per packet with its
// escaped length, segment and first or last marker, then the final status, in that order.
TEST_F(FileDownload, EachPacketWritesOneTraceLine) {
  ASSERT_EQ(0, funcs_.Ingenico_FILEWRITE(LocalFile(std::string(3 * 3984, 'A')), "T.K3Z"));
  // The transfer's own trace lines, from the packet count to its end, without their stamps; the
  // progress display writes its own line at each of its ten marks.
  std::vector<std::string> lines;
  bool inTransfer = false;
  const std::string all = dir_.ReadAll("Logs");
  const std::string tag = "[ZTINGENICO] ";
  // Trace lines end in \r. A line counts only if the tag falls inside it, and only the text after
  // the tag is kept.
  for (std::size_t at = 0, end; (end = all.find('\r', at)) != std::string::npos; at = end + 1) {
    const std::size_t text = all.find(tag, at);
    if (text == std::string::npos || text > end) continue;
    const std::string line = all.substr(text + tag.size(), end - text - tag.size());
    // The window opens at the packet count and closes after the FILEWRITE line, which is kept
    // because it is pushed before the window closes.
    if (line.rfind("TOTAL PACKETS:", 0) == 0) inTransfer = true;
    if (inTransfer && line.rfind("DISPLAY MSG:", 0) != 0) lines.push_back(line);
    if (line.rfind("FILEWRITE: ", 0) == 0) inTransfer = false;
  }
  const std::vector<std::string> expected = {
      "TOTAL PACKETS:  3",
      "PACKET #: 1 LENGTH: 3984 SEGMENT_NBR 01 IS FIRST PACKET",
      "PACKET #: 2 LENGTH: 3984 SEGMENT_NBR 02",
      "PACKET #: 3 LENGTH: 3984 SEGMENT_NBR 03 IS LAST PACKET",
      "FILEWRITE:  0",
  };
  EXPECT_EQ(expected, lines) << all;
}

// Each line feed travels as 0xFF 0x2A. The first packet carries 1992 pairs, which is 3984 bytes,
// and the second carries the last 8 pairs, 16 bytes.
TEST_F(FileDownload, ControlBytesTravelEscaped) {
  EXPECT_EQ(0, funcs_.Ingenico_FILEWRITE(LocalFile(std::string(2000, '\n')), "LF.DAT"));
  const auto packets = Sent(kMsgFileWrite);
  ASSERT_EQ(2u, packets.size());
  std::string expected;
  for (int i = 0; i < 1992; ++i) expected += "\xFF\x2A";
  EXPECT_EQ(Hex(expected), Hex(ValueOf(packets[0], kP62ReqData)));
  EXPECT_EQ(Hex(expected.substr(0, 16)), Hex(ValueOf(packets[1], kP62ReqData)));
  EXPECT_EQ("", ValueOf(packets[1], kP62ReqFileName)) << "only the first packet names the file";
  // Parameters 330, 332, 333 and 334 hold the same values on every packet, first and last alike.
  for (const auto& p : packets)
    EXPECT_EQ((ParamList{{330, "8"}, {332, "0000"}, {333, "0"}, {334, "0"}}),
              (ParamList{{330, ValueOf(p, 330)},
                         {332, ValueOf(p, 332)},
                         {333, ValueOf(p, 333)},
                         {334, ValueOf(p, 334)}}));
}

// 100 packets take segments 01 to 99 and then 01 again, never 00 or 100. The display still shows
// only the nine marks from 10% to 90%.
TEST_F(FileDownload, SegmentNumbersWrapAfter99) {
  const std::string content(100 * 3984, 'S');
  EXPECT_EQ(0, funcs_.Ingenico_FILEWRITE(LocalFile(content), "BIG.K3Z"));
  const auto packets = Sent(kMsgFileWrite);
  ASSERT_EQ(100u, packets.size());
  EXPECT_EQ("01", ValueOf(packets[0], kP62ReqSegmentNumber));
  EXPECT_EQ("98", ValueOf(packets[97], kP62ReqSegmentNumber));
  EXPECT_EQ("99", ValueOf(packets[98], kP62ReqSegmentNumber));
  EXPECT_EQ("01", ValueOf(packets[99], kP62ReqSegmentNumber));
  EXPECT_EQ("3", ValueOf(packets[99], kP62ReqPacketType));
  std::vector<std::string> shown;
  for (const std::string& line : Transcript())
    if (line.rfind("24:", 0) == 0) shown.push_back(line);
  std::vector<std::string> expected;
  for (int p = 10; p <= 90; p += 10) expected.push_back(Progress(p));
  expected.push_back(kRestart);
  EXPECT_EQ(expected, shown);
  const std::string arrived = sim_->File("BIG.K3Z");
  EXPECT_EQ(content.size(), arrived.size());
  EXPECT_TRUE(content == arrived) << "the file arrived with different bytes";
}

// A refused packet is noted in the RESULT text and the trace, and the remaining packets still go
// out. Refusing packet 2 of 3 still returns 0 and shows no mark after that packet. Refusing the
// last packet makes the call return -20. RESULT and the trace line give the same numbers with
// different spacing.
TEST_F(FileDownload, RefusedPacketIsRecordedAndTheTransferGoesOn) {
  const struct {
    int refused;
    long status;
    std::string result;
    std::vector<std::string> transcript;
  } rows[] = {
      {2,
       0,
       "Processed Packet:2 Total Packet: 3",
       {"62:1:01:R.K3Z:3984", Progress(40), "62:2:02::3984", "62:3:03::3984", kRestart}},
      {3,
       -20,
       "Processed Packet:3 Total Packet: 3",
       {"62:1:01:R.K3Z:3984", Progress(40), "62:2:02::3984", Progress(70), "62:3:03::3984",
        kRestart}},
  };
  for (const auto& row : rows) {
    // A fresh folder per row, so the trace search finds only this row's transfer.
    ScopedWorkDir logs;
    sim_->ClearFaults();
    sim_->ClearReceived();
    // The third argument picks which file-write message is refused, counting from 1, here
    // row.refused.
    sim_->RefuseMessage(kMsgFileWrite, -20, row.refused);
    EXPECT_EQ(row.status,
              funcs_.Ingenico_FILEWRITE(LocalFile(std::string(3 * 3984, 'R')), "R.K3Z"));
    EXPECT_EQ(row.transcript, Transcript()) << row.refused;
    const std::string slot = propertySlots().Take(kMsgFileWrite);
    EXPECT_NE(std::string::npos, slot.find("<RESULT>" + row.result + "</RESULT>")) << slot;
    EXPECT_NE(std::string::npos, logs.ReadAll("Logs").find(
                                     "FILEWRITE: Processed Packet: " + std::to_string(row.refused) +
                                     " Total Packet: 3 RESULT: -20\r"));
  }
}

// A missing path and a folder both fail with -1 before anything is sent. The slot keeps the text
// set before the calls.
TEST_F(FileDownload, UnreadableLocalFileSendsNothing) {
  funcs_.SetIngenicoProperty(kMsgFileWrite, "kept");
  for (const std::string& path : {(dir_.path() / "missing.bin").string(), dir_.path().string()}) {
    EXPECT_EQ(-1, funcs_.Ingenico_FILEWRITE(path, "X.K3Z")) << path;
    EXPECT_TRUE(sim_->Received().empty()) << path;
  }
  EXPECT_EQ("kept", propertySlots().Take(kMsgFileWrite));
}

// A 1100-character target name is sent cut to its first 1031 characters.
TEST_F(FileDownload, LongTargetNameIsCut) {
  const std::string name(1100, 'n');
  EXPECT_EQ(0, funcs_.Ingenico_FILEWRITE(LocalFile("abc"), name));
  EXPECT_EQ(name.substr(0, 1031), ValueOf(Sent(kMsgFileWrite).at(0), kP62ReqFileName));
}

TEST_F(FileDownload, FileCutShortWhileBeingSentEndsTheTransferWithoutALastPacket) {
  // The file is read as it is sent. Cut it once the terminal shows the first progress mark:
  // the packets still to come cannot be read, and the terminal must never get a last packet
  // that would close a file that is not the local one.
  const std::string path = LocalFile(std::string(4 << 20, 'C'));
  // Waits, with a limit of 60000, for the first display message, which is the first progress mark,
  // and only then cuts the file.
  std::thread cutter([&] {
    if (sim_->WaitForMessage(kMsgForm, 60000)) std::filesystem::resize_file(path, 3 * 3984);
  });
  const long status = funcs_.Ingenico_FILEWRITE(path, "CUT.K3Z");
  // Joined before the checks so the thread, which holds references to path and the simulator, has
  // ended.
  cutter.join();
  EXPECT_EQ(-1, status);
  const auto packets = Sent(kMsgFileWrite);
  ASSERT_FALSE(packets.empty());
  for (const auto& p : packets) EXPECT_NE("3", ValueOf(p, kP62ReqPacketType));
  // RESULT names the packet that could not be read, one past those sent, against the total taken
  // from the uncut size: 4194304 / 3984 + 1 = 1053.
  const std::string stopped = "Processed Packet:" + std::to_string(packets.size() + 1) +
                              " Total Packet: " + std::to_string((4 << 20) / 3984 + 1);
  const std::string slot = propertySlots().Take(kMsgFileWrite);
  EXPECT_NE(std::string::npos, slot.find("<RESULT>" + stopped + "</RESULT>")) << slot;
  EXPECT_NE(std::string::npos, dir_.ReadAll("Logs").find("FILEWRITE: FAILED  -1\r"));
}

TEST_F(FileDownload, OneMebibyteOfRandomBytesArrivesIdentical) {
  // A fixed seed gives the same bytes on every run, so a failure repeats.
  std::mt19937 random(20240530);
  std::string content(1 << 20, '\0');
  // Any byte value can occur, so the escaping of each kind of byte gets exercised.
  for (char& c : content) c = static_cast<char>(random() & 0xFF);
  EXPECT_EQ(0, funcs_.Ingenico_FILEWRITE(LocalFile(content), "RANDOM.BIN"));
  const std::string arrived = sim_->File("RANDOM.BIN");
  ASSERT_EQ(content.size(), arrived.size());
  EXPECT_TRUE(content == arrived) << "the file arrived with different bytes";
}

}  // namespace
}  // namespace zt::test
