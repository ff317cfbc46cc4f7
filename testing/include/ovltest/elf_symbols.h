// The dynamic symbols a shared object defines, read from its ELF file: what a
// process that opens the module can find in it by name.
#pragma once

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "ovltest/files.h"

namespace ovltest {

// The names of the global and weak symbols that |path| (a 64-bit
// little-endian ELF shared object) defines in its dynamic symbol table.
// False, with |error| set, for a file that is not such an object.
inline bool DefinedDynamicSymbols(const std::string& path, std::set<std::string>* names, std::string* error) {
  const ovltest::Bytes file = ovltest::ReadBytes(path);
  auto fail = [&](const char* why) {
    *error = path + ": " + why;
    return false;
  };
  if (file.size() < sizeof(Elf64_Ehdr)) return fail("too short for an ELF header");
  Elf64_Ehdr eh;
  std::memcpy(&eh, file.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_ident[EI_DATA] != ELFDATA2LSB)
    return fail("not a 64-bit little-endian ELF file");
  if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shoff > file.size() ||
      static_cast<std::uint64_t>(eh.e_shnum) * sizeof(Elf64_Shdr) > file.size() - eh.e_shoff)
    return fail("section headers outside the file");
  auto section = [&](std::size_t i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, file.data() + eh.e_shoff + i * sizeof(Elf64_Shdr), sizeof sh);
    return sh;
  };
  auto inside = [&](const Elf64_Shdr& sh) { return sh.sh_offset <= file.size() && sh.sh_size <= file.size() - sh.sh_offset; };
  for (std::size_t i = 0; i < eh.e_shnum; ++i) {
    const Elf64_Shdr sym = section(i);
    if (sym.sh_type != SHT_DYNSYM) continue;
    if (sym.sh_link >= eh.e_shnum || sym.sh_entsize != sizeof(Elf64_Sym) || !inside(sym))
      return fail("broken dynamic symbol table");
    const Elf64_Shdr str = section(sym.sh_link);
    if (!inside(str)) return fail("broken dynamic string table");
    for (std::uint64_t k = 0; k < sym.sh_size / sizeof(Elf64_Sym); ++k) {
      Elf64_Sym s;
      std::memcpy(&s, file.data() + sym.sh_offset + k * sizeof(Elf64_Sym), sizeof s);
      const unsigned bind = ELF64_ST_BIND(s.st_info);
      if (s.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
      if (s.st_name >= str.sh_size) return fail("symbol name outside the string table");
      const char* name = reinterpret_cast<const char*>(file.data() + str.sh_offset + s.st_name);
      names->insert(std::string(name, strnlen(name, str.sh_size - s.st_name)));
    }
    return true;
  }
  return fail("no dynamic symbol table");
}

}  // namespace ovltest
