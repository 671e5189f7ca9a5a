// The shared library exports exactly the names of cmake/exports.txt: reads the library's dynamic
// symbol table (ELF64) or export table (PE32+, the Windows DLL) and compares the names with the
// list.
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
  // memcpy fills this straight from the file, so the fields must keep the ELF64 file header's
  // order and widths: 16 + 4 + 4 + 24 + 4 + 12 = 64 bytes, with no padding under natural
  // alignment.
  unsigned char ident[16];
  uint16_t type, machine;
  uint32_t version;
  uint64_t entry, phoff, shoff;
  uint32_t flags;
  uint16_t ehsize, phentsize, phnum, shentsize, shnum, shstrndx;
};
// One 64-byte section header, laid out as 8 + 32 + 8 + 16 bytes; offset and size locate the
// section's bytes and link names another section by its index.
struct Elf64Section {
  uint32_t name, type;
  uint64_t flags, addr, offset, size;
  uint32_t link, info;
  uint64_t addralign, entsize;
};
// One 24-byte dynamic symbol entry: name is an offset into the string table that the section's
// link names.
struct Elf64Symbol {
  uint32_t name;
  unsigned char info, other;
  uint16_t shndx;
  uint64_t value, size;
};
constexpr uint32_t kSectionDynSym = 11;
constexpr unsigned char kBindGlobal = 1, kBindWeak = 2;

// Returns the name as it is when it is not a mangled C++ name, so the C entry points pass through
// while the C++ members compare in demangled form with the list.
std::string Demangle(const std::string& name) {
  int status = 0;
  char* d = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || !d) return name;
  std::string out(d);
  std::free(d);
  return out;
}

std::set<std::string> ElfExportedNames(const std::string& bytes) {
  std::set<std::string> names;
  // Anything shorter than a header or without the ELF magic yields an empty set, which the tests
  // report as unreadable.
  if (bytes.size() < sizeof(Elf64Header) || bytes.compare(0, 4, "\x7f" "ELF") != 0) return names;
  Elf64Header h;
  std::memcpy(&h, bytes.data(), sizeof h);
  for (int i = 0; i < h.shnum; ++i) {
    Elf64Section s;
    std::memcpy(&s, bytes.data() + h.shoff + i * sizeof(Elf64Section), sizeof s);
    if (s.type != kSectionDynSym) continue;
    Elf64Section strings;
    // s.link is the index of the string section that holds this symbol table's names.
    std::memcpy(&strings, bytes.data() + h.shoff + s.link * sizeof(Elf64Section), sizeof strings);
    // Entry 0 of an ELF symbol table is the null symbol; a 240-byte table holds 10 entries, of
    // which k visits 1 to 9.
    for (uint64_t k = 1; k < s.size / sizeof(Elf64Symbol); ++k) {
      Elf64Symbol sym;
      std::memcpy(&sym, bytes.data() + s.offset + k * sizeof(Elf64Symbol), sizeof sym);
      // Binding is the high nibble of info; section index 0 marks a symbol imported from
      // elsewhere, and local symbols are skipped too.
      const unsigned char bind = sym.info >> 4;
      if (sym.shndx == 0 || (bind != kBindGlobal && bind != kBindWeak)) continue;  // undefined
      names.insert(Demangle(bytes.c_str() + strings.offset + sym.name));
    }
  }
  return names;
}

// Little-endian integer of `size` bytes at `offset`; 0 past the end.
uint64_t Read(const std::string& bytes, uint64_t offset, int size) {
  // Bytes are folded from the highest down, so 80 00 00 00 at 0x3c reads as 0x80.
  if (offset + size > bytes.size()) return 0;
  uint64_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return v;
}

// Names of a PE32+ image's export table.
std::set<std::string> PeExportedNames(const std::string& bytes) {
  std::set<std::string> names;
  if (bytes.compare(0, 2, "MZ") != 0) return names;
  // Offset 0x3c of the DOS header holds the file offset of the PE signature.
  const uint64_t pe = Read(bytes, 0x3c, 4);
  if (bytes.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return names;
  // The COFF header follows the 4-byte signature: section count at +6, optional header size at
  // +20, optional header from +24.
  const uint64_t sectionCount = Read(bytes, pe + 6, 2);
  const uint64_t optional = pe + 24;
  if (Read(bytes, optional, 2) != 0x20b) return names;  // PE32+
  // In a PE32+ optional header the data directories start at 112, and entry 0 is the export
  // table's address.
  const uint64_t exportRva = Read(bytes, optional + 112, 4);  // data directory 0
  const uint64_t sections = optional + Read(bytes, pe + 20, 2);
  // File offset of a relative virtual address, through the section that holds it.
  auto offsetOf = [&](uint64_t rva) -> uint64_t {
    for (uint64_t i = 0; i < sectionCount; ++i) {
      // Each section header is 40 bytes, with the section's address at 12, its size at 16 and its
      // file offset at 20.
      const uint64_t s = sections + i * 40;
      const uint64_t address = Read(bytes, s + 12, 4), size = Read(bytes, s + 16, 4);
      if (rva >= address && rva < address + size) return rva - address + Read(bytes, s + 20, 4);
    }
    // An address no section holds maps past the end, where Read returns 0 and the name loop stops.
    return bytes.size();
  };
  if (exportRva == 0) return names;
  const uint64_t directory = offsetOf(exportRva);
  // The export directory keeps the name count at 24 and the address of its table of 4-byte name
  // addresses at 32.
  const uint64_t nameCount = Read(bytes, directory + 24, 4);
  const uint64_t nameTable = offsetOf(Read(bytes, directory + 32, 4));
  for (uint64_t i = 0; i < nameCount; ++i) {
    const uint64_t at = offsetOf(Read(bytes, nameTable + i * 4, 4));
    if (at >= bytes.size()) break;
    names.insert(Demangle(bytes.c_str() + at));
  }
  return names;
}

std::set<std::string> ExportedNames(const std::string& bytes) {
  // An image starting with MZ is read as PE; anything else is tried as ELF.
  return bytes.compare(0, 2, "MZ") == 0 ? PeExportedNames(bytes) : ElfExportedNames(bytes);
}

std::set<std::string> ListedNames() {
  std::ifstream in(std::string(ZT_SOURCE_DIR) + "/cmake/exports.txt");
  std::set<std::string> names;
  // Listed signatures say std::string, while the demangler spells it out in full; the long form
  // does not contain the short one, so the replacing loop ends.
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
  // The list is checked first, so a damaged list fails here rather than as a long run of export
  // mismatches.
  ASSERT_EQ(listed.size(), 42u) << "three C entry points and the 39 members";
  const std::set<std::string> exported =
      ExportedNames(zt::test::ReadFile(ZT_SHARED_LIBRARY_PATH));
  ASSERT_FALSE(exported.empty()) << "could not read " << ZT_SHARED_LIBRARY_PATH;
  // Both directions are checked, so each missing name and each extra name is reported on its own.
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
