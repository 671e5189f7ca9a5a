// Reading docs/parameters.md in tests: its sections, tables and example blocks, so that the
// reference is checked against the parser and its examples are run as written.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zt::test {

inline std::string ReadParametersReference() {
  std::ifstream in(std::string(ZT_SOURCE_DIR) + "/docs/parameters.md", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text from the line `heading` (exact, "## ..." or "### ...") up to the next heading of the
// same or a higher level; "" when there is no such heading.
inline std::string DocSection(const std::string& doc, const std::string& heading) {
  const std::size_t start = doc.find("\n" + heading + "\n");
  if (start == std::string::npos) return {};
  const std::string level = heading.substr(0, heading.find(' '));
  std::size_t end = start + heading.size() + 2;
  for (;;) {
    end = doc.find("\n#", end);
    if (end == std::string::npos) break;
    const std::size_t hashes = doc.find_first_not_of('#', end + 1) - (end + 1);
    if (hashes <= level.size()) break;
    ++end;
  }
  return doc.substr(start + 1, end == std::string::npos ? std::string::npos : end - start);
}

// The cells of each table row of `section` below its header row, without surrounding blanks.
inline std::vector<std::vector<std::string>> DocTableRows(const std::string& section) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(section);
  std::string line;
  bool header = true;
  while (std::getline(lines, line)) {
    if (line.rfind("|", 0) != 0) {
      header = true;
      continue;
    }
    if (line.rfind("|---", 0) == 0) {
      header = false;
      continue;
    }
    if (header) continue;
    std::vector<std::string> cells;
    std::size_t at = 1;
    for (std::size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1) {
      std::string cell = line.substr(at, bar - at);
      const std::size_t first = cell.find_first_not_of(' ');
      const std::size_t last = cell.find_last_not_of(' ');
      cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    rows.push_back(cells);
  }
  return rows;
}

// The lines of the ```text blocks of `section`, in order.
inline std::vector<std::string> DocExampleLines(const std::string& section) {
  std::vector<std::string> out;
  std::istringstream lines(section);
  std::string line;
  bool inBlock = false;
  while (std::getline(lines, line)) {
    if (line.rfind("```", 0) == 0) {
      inBlock = !inBlock && line == "```text";
      continue;
    }
    if (inBlock && !line.empty()) out.push_back(line);
  }
  return out;
}

// The names between backticks in `text`: "`UID`, `INVOICE`" gives {"UID", "INVOICE"}.
inline std::vector<std::string> BacktickedNames(const std::string& text) {
  std::vector<std::string> names;
  for (std::size_t open = text.find('`'); open != std::string::npos;) {
    const std::size_t close = text.find('`', open + 1);
    if (close == std::string::npos) break;
    names.push_back(text.substr(open + 1, close - open - 1));
    open = text.find('`', close + 1);
  }
  return names;
}

// A cell that names one thing: "`ISDEBIT`" gives "ISDEBIT".
inline std::string Unquoted(const std::string& cell) {
  const std::vector<std::string> names = BacktickedNames(cell);
  return names.size() == 1 ? names[0] : cell;
}

}  // namespace zt::test
