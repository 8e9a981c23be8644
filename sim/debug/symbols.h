// Function and data symbols of a board image, read from its ELF symbol
// table, for naming addresses in profiles and traces.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace boardsim::debug {

struct Symbol {
  uint32_t addr = 0;
  uint32_t size = 0;
  std::string name;  // demangled
  bool function = false;
  bool global = false;  // visible outside its file (global or weak binding)
};

class SymbolTable {
 public:
  // Reads the symbol table of a 32-bit little-endian ELF file. A file without
  // one gives an empty table; malformed tables give an error.
  static std::optional<SymbolTable> from_elf(std::span<const uint8_t> file, std::string& error);
  static std::optional<SymbolTable> from_elf_file(const std::string& path, std::string& error);
  static SymbolTable from_symbols(std::vector<Symbol> symbols);

  // The function containing addr: the nearest function symbol at or below
  // it, within its size when the size is known.
  const Symbol* function_at(uint32_t addr) const;
  // The symbols (functions and data) of that demangled or plain name, or
  // whose name is that followed by a parameter list; global ones first.
  std::vector<const Symbol*> find_all(const std::string& name) const;
  // "name+0x1c", "name", or the address in hex when no function covers it.
  std::string describe(uint32_t addr) const;
  const std::vector<Symbol>& functions() const { return functions_; }

 private:
  std::vector<Symbol> functions_;  // sorted by address
  std::vector<Symbol> all_;
};

std::string demangle(const std::string& name);
// A demangled name without its parameter list: "compress(unsigned*)" -> "compress".
std::string short_name(const std::string& name);

}  // namespace boardsim::debug
