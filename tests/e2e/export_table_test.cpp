// The shared library exports exactly the names of cmake/exports.txt: reads the library's dynamic
// symbol table (ELF64) and compares the defined global symbols with the list.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/work_dir.h"

namespace {

// The few ELF64 structures needed, little-endian x86-64 layout.
struct Elf64Header {
  unsigned char ident[16];
  uint16_t type, machine;
  uint32_t version;
  uint64_t entry, phoff, shoff;
  uint32_t flags;
  uint16_t ehsize, phentsize, phnum, shentsize, shnum, shstrndx;
};
struct Elf64Section {
  uint32_t name, type;
  uint64_t flags, addr, offset, size;
  uint32_t link, info;
  uint64_t addralign, entsize;
};
struct Elf64Symbol {
  uint32_t name;
  unsigned char info, other;
  uint16_t shndx;
  uint64_t value, size;
};
constexpr uint32_t kSectionDynSym = 11;
constexpr unsigned char kBindGlobal = 1, kBindWeak = 2;

std::string Demangle(const std::string& name) {
  int status = 0;
  char* d = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || !d) return name;
  std::string out(d);
  std::free(d);
  return out;
}

std::set<std::string> ExportedNames(const std::string& bytes) {
  std::set<std::string> names;
  if (bytes.size() < sizeof(Elf64Header) || bytes.compare(0, 4, "\x7f" "ELF") != 0) return names;
  Elf64Header h;
  std::memcpy(&h, bytes.data(), sizeof h);
  for (int i = 0; i < h.shnum; ++i) {
    Elf64Section s;
    std::memcpy(&s, bytes.data() + h.shoff + i * sizeof(Elf64Section), sizeof s);
    if (s.type != kSectionDynSym) continue;
    Elf64Section strings;
    std::memcpy(&strings, bytes.data() + h.shoff + s.link * sizeof(Elf64Section), sizeof strings);
    for (uint64_t k = 1; k < s.size / sizeof(Elf64Symbol); ++k) {
      Elf64Symbol sym;
      std::memcpy(&sym, bytes.data() + s.offset + k * sizeof(Elf64Symbol), sizeof sym);
      const unsigned char bind = sym.info >> 4;
      if (sym.shndx == 0 || (bind != kBindGlobal && bind != kBindWeak)) continue;  // undefined
      names.insert(Demangle(bytes.c_str() + strings.offset + sym.name));
    }
  }
  return names;
}

std::set<std::string> ListedNames() {
  std::ifstream in(std::string(ZT_SOURCE_DIR) + "/cmake/exports.txt");
  std::set<std::string> names;
  const std::string shortName = "std::string";
  const std::string longName =
      "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >";
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    for (std::size_t at; (at = line.find(shortName)) != std::string::npos;)
      line.replace(at, shortName.size(), longName);
    names.insert(line);
  }
  return names;
}

TEST(ExportTable, SharedLibraryExportsExactlyTheInterface) {
  const std::set<std::string> listed = ListedNames();
  ASSERT_EQ(listed.size(), 42u) << "three C entry points and the 39 members";
  const std::set<std::string> exported =
      ExportedNames(zt::test::ReadFile(ZT_SHARED_LIBRARY_PATH));
  ASSERT_FALSE(exported.empty()) << "could not read " << ZT_SHARED_LIBRARY_PATH;
  for (const auto& name : listed) EXPECT_TRUE(exported.count(name)) << "not exported: " << name;
  for (const auto& name : exported) EXPECT_TRUE(listed.count(name)) << "exported too: " << name;
}

// zt-terminal-link exports the operations of a terminal library, by their plain names.
TEST(ExportTable, TerminalLinkExportsExactlyTheOperations) {
  std::ifstream in(std::string(ZT_SOURCE_DIR) + "/cmake/terminal-library-exports.txt");
  std::set<std::string> listed;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') listed.insert(line);
  ASSERT_EQ(listed.size(), 21u) << "one name per operation";
  const std::set<std::string> exported = ExportedNames(zt::test::ReadFile(ZT_TERMINAL_LINK_PATH));
  ASSERT_FALSE(exported.empty()) << "could not read " << ZT_TERMINAL_LINK_PATH;
  EXPECT_EQ(listed, exported);
}

}  // namespace
