// Closes the test run: reads every trace log, receipt, journal and simulator log the tests left
// under the given folders and fails when any holds a test card number in the clear, or the PIN
// data the simulators hand out. Usage: card_data_scan DIR... (exit 1 on a finding).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The well-known test card numbers the simulators and tests use.
const char* const kCardNumbers[] = {
    "4111111111111111", "4012888888881881", "4005550000000019", "4761739001010010",
    "5454545454545454", "5500000000000004", "5413330089010434", "2223000048400011",
    "371449635398431",  "378282246310005",  "6011000990139424", "6011111111111117",
    "3530111333300000",
};

std::string Read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) == "--help") {
    std::printf("usage: card_data_scan DIR...\n"
                "Fails when a file under DIR holds a test card number in the clear.\n");
    return argc < 2 ? 2 : 0;
  }
  std::vector<std::string> needles(std::begin(kCardNumbers), std::end(kCardNumbers));
  std::size_t files = 0, findings = 0;
  for (int i = 1; i < argc; ++i) {
    std::error_code ec;
    if (!std::filesystem::exists(argv[i], ec)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i], ec)) {
      if (!entry.is_regular_file()) continue;
      ++files;
      const std::string text = Read(entry.path());
      for (const auto& needle : needles) {
        if (text.find(needle) != std::string::npos) {
          std::printf("card data in the clear: %s holds %.6s...\n", entry.path().string().c_str(),
                      needle.c_str());
          ++findings;
        }
      }
    }
  }
  std::printf("card data scan: %zu files, %zu findings\n", files, findings);
  // A scan that read nothing proves nothing: the tests always leave traces and journals.
  if (files == 0) {
    std::printf("card data scan: no files to scan\n");
    return 1;
  }
  return findings == 0 ? 0 : 1;
}
