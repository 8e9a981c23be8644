/*
 * Gathers the symbols of an ELF image and looks them up by address or by name. from_elf_file()
 * loads the bytes for from_elf(), which checks that the tables lie inside the file before reading
 * them and passes the symbols found to from_symbols(). That keeps them all for find_all(), plus a
 * sorted copy of the functions, one per address, which function_at() searches and describe() turns
 * into text.
 */
#include "symbols.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace boardsim::debug {
namespace {

constexpr uint32_t kSymtab = 2;             // section type SHT_SYMTAB
constexpr unsigned kFunc = 2, kObject = 1;  // symbol types
constexpr unsigned kGlobal = 1, kWeak = 2;  // symbol bindings

// Assembling single bytes works for any alignment and host byte order. The top byte is cast first
// because a promoted int could overflow when shifted by 24. Callers must have checked the range.
uint32_t u32(std::span<const uint8_t> f, size_t at) {
  return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
}
uint16_t u16(std::span<const uint8_t> f, size_t at) { return static_cast<uint16_t>(f[at] | f[at + 1] << 8); }

// Subtracting instead of adding avoids wraparound: offset 90 and size 20 in a file of 100 fail
// because 20 exceeds the remaining 10.
bool in_file(std::span<const uint8_t> f, uint64_t offset, uint64_t size) {
  return offset <= f.size() && size <= f.size() - offset;
}

}  // namespace

std::string demangle(const std::string& name) {
  if (name.rfind("_Z", 0) != 0) return name;
  int status = 0;
  // __cxa_demangle() returns memory from malloc, so it is released with free. A name it cannot
  // decode is returned unchanged.
  std::unique_ptr<char, decltype(&std::free)> text(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
  return status == 0 && text ? std::string(text.get()) : name;
}

std::optional<SymbolTable> SymbolTable::from_elf(std::span<const uint8_t> f, std::string& error) {
  // 52 bytes is the size of a 32-bit ELF header, so the fixed offsets read below are within the
  // file. Byte 4 gives the class (1 is 32-bit) and byte 5 the byte order (1 is little-endian).
  if (f.size() < 52 ||
      std::memcmp(f.data(),
                  "\x7f"
                  "ELF",
                  4) != 0 ||
      f[4] != 1 || f[5] != 1) {
    error = "not a 32-bit little-endian ELF file";
    return std::nullopt;
  }
  const uint32_t shoff = u32(f, 32);
  const uint16_t shentsize = u16(f, 46), shnum = u16(f, 48);
  std::vector<Symbol> symbols;
  if (shoff == 0 || shnum == 0) return from_symbols({});
  // A section header takes 40 bytes. A larger stride is accepted, which is why positions are
  // computed from shentsize.
  if (shentsize < 40 || !in_file(f, shoff, uint64_t{shentsize} * shnum)) {
    error = "section headers lie outside the file";
    return std::nullopt;
  }
  for (unsigned i = 0; i < shnum; ++i) {
    const size_t sh = shoff + size_t{i} * shentsize;
    if (u32(f, sh + 4) != kSymtab) continue;
    const uint32_t offset = u32(f, sh + 16), size = u32(f, sh + 20), link = u32(f, sh + 24);
    const uint32_t entsize = u32(f, sh + 36);
    // link is the index of the section holding the names. It must be below shnum, or the header
    // read through it would lie outside the checked table.
    if (link >= shnum || entsize < 16 || !in_file(f, offset, size)) {
      error = "malformed symbol table";
      return std::nullopt;
    }
    const size_t strsh = shoff + size_t{link} * shentsize;
    const uint32_t stroff = u32(f, strsh + 16), strsize = u32(f, strsh + 20);
    if (!in_file(f, stroff, strsize)) {
      error = "malformed string table";
      return std::nullopt;
    }
    // A partial entry at the end is ignored: with size 40 and entsize 16, the entries at 0 and 16
    // are read, and the one at 32 would need 48 bytes.
    for (uint32_t at = offset; at + 16 <= offset + size; at += entsize) {
      const uint32_t name = u32(f, at), value = u32(f, at + 4), sym_size = u32(f, at + 8);
      // One byte packs both: 0x12 is binding 1 (global) and type 2 (function).
      const unsigned type = f[at + 12] & 0xF, binding = f[at + 12] >> 4;
      const uint16_t section = u16(f, at + 14);
      // Section 0 marks a symbol that is used here but defined elsewhere, so it has no address to
      // offer.
      if ((type != kFunc && type != kObject) || section == 0 || name >= strsize) continue;
      const char* text = reinterpret_cast<const char*>(f.data() + stroff + name);
      // The bound stops a name without a terminator at the end of the string table.
      const size_t length = strnlen(text, strsize - name);
      symbols.push_back({value, sym_size, demangle(std::string(text, length)), type == kFunc,
                         binding == kGlobal || binding == kWeak});
    }
  }
  return from_symbols(std::move(symbols));
}

std::optional<SymbolTable> SymbolTable::from_elf_file(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open";
    return std::nullopt;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return from_elf(bytes, error);
}

SymbolTable SymbolTable::from_symbols(std::vector<Symbol> symbols) {
  SymbolTable t;
  t.all_ = std::move(symbols);
  for (const Symbol& s : t.all_) {
    if (s.function) t.functions_.push_back(s);
  }
  // The larger size comes first among equal addresses, because unique() below keeps the first of
  // each group.
  std::sort(t.functions_.begin(), t.functions_.end(), [](const Symbol& a, const Symbol& b) {
    return a.addr != b.addr ? a.addr < b.addr : a.size > b.size;
  });
  // Aliases at one address: keep the first (the one with a size, if any).
  t.functions_.erase(std::unique(t.functions_.begin(), t.functions_.end(),
                                 [](const Symbol& a, const Symbol& b) { return a.addr == b.addr; }),
                     t.functions_.end());
  return t;
}

const Symbol* SymbolTable::function_at(uint32_t addr) const {
  // Finds the first function starting after addr, so the one before it is the candidate. With a
  // function at 0x1000 of size 0x20, 0x101f matches and 0x1020 does not. A function of size 0
  // reaches up to the next one.
  auto it = std::upper_bound(functions_.begin(), functions_.end(), addr,
                             [](uint32_t a, const Symbol& s) { return a < s.addr; });
  if (it == functions_.begin()) return nullptr;
  const Symbol& s = *std::prev(it);
  if (s.size != 0 && addr - s.addr >= s.size) return nullptr;
  return &s;
}

std::vector<const Symbol*> SymbolTable::find_all(const std::string& name) const {
  std::vector<const Symbol*> out;
  // "compress" also finds "compress(unsigned int*, unsigned int const*)".
  const auto matches = [&](const Symbol& s) {
    return s.name == name || (s.name.size() > name.size() && s.name.compare(0, name.size(), name) == 0 &&
                              s.name[name.size()] == '(');
  };
  for (const Symbol& s : all_)
    if (matches(s)) out.push_back(&s);
  // The stable form keeps the symbol table's order within the global and the local group.
  std::stable_partition(out.begin(), out.end(), [](const Symbol* s) { return s->global; });
  return out;
}

std::string short_name(const std::string& name) {
  if (name.empty() || name.back() != ')') return name;
  int depth = 0;
  // Walks back from the last parenthesis to its partner, so nested ones in the parameters do not
  // cut the name wrongly: "f(void (*)(int))" gives "f". Names that do not end in a parenthesis
  // were returned whole above.
  for (size_t i = name.size(); i-- > 0;) {
    if (name[i] == ')') ++depth;
    if (name[i] == '(' && --depth == 0) return name.substr(0, i);
  }
  return name;
}

std::string SymbolTable::describe(uint32_t addr) const {
  char text[24];
  const Symbol* s = function_at(addr);
  if (!s) {
    std::snprintf(text, sizeof text, "0x%08x", addr);
    return text;
  }
  if (addr == s->addr) return short_name(s->name);
  std::snprintf(text, sizeof text, "+0x%x", addr - s->addr);
  return short_name(s->name) + text;
}

}  // namespace boardsim::debug
