// The ini layer (platform/ini.h) over any bytes as the file, with the
// section, key and value taken from the input:
//
//   byte 0     the call: 0 read a value, 1 list a section's keys, 2 list the
//              sections, 3 read an integer, 4 write a value, 5 remove a key,
//              6 remove a section (the byte's value modulo 7)
//   byte 1     the size of the reader's buffer (0 to 255)
//   3 lines    the section, the key, and the value (or the default)
//   the rest   the file
//
// Readers must stay inside the buffer they are given and terminate it; a
// refused write leaves the file byte for byte as it was and a write leaves
// no other file behind. Where the names and the value are plain words the
// next read must see the value a write stored.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/ini.h"

namespace {

std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::uint8_t buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

bool PlainWord(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Reads through a buffer of exactly |size| bytes, so a write past it is seen
// by AddressSanitizer; checks the termination the call promises.
std::string Read(const char* section, const char* key, const char* defaultValue, DWORD size, const char* file) {
  std::unique_ptr<char[]> buffer(new char[size == 0 ? 1 : size]);
  buffer[0] = 'x';
  const DWORD n = GetPrivateProfileString(section, key, defaultValue, buffer.get(), size, file);
  if (size == 0) {
    FUZZ_CHECK(n == 0 && buffer[0] == 'x', "a buffer of size 0 is left alone");
    return std::string();
  }
  FUZZ_CHECK(n < size, "the count fits the buffer");
  FUZZ_CHECK(buffer[n] == '\0', "the text is terminated");
  return std::string(buffer.get(), n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader in(data, size);
  const int call = in.TakeByte() % 7;
  const DWORD bufferSize = in.TakeByte();
  const std::string section = in.TakeLine();
  const std::string key = in.TakeLine();
  const std::string value = in.TakeLine();

  static const std::string path = fuzz::ScratchPath("profile.ini");
  fuzz::WriteScratchFile(path, in.Rest(), in.RestSize());
  const char* file = path.c_str();
  const char* s = section.c_str();
  const char* k = key.c_str();
  const char* v = value.c_str();

  switch (call) {
    case 0: Read(s, k, v, bufferSize, file); break;
    case 1: Read(s, nullptr, v, bufferSize, file); break;
    case 2: Read(nullptr, nullptr, v, bufferSize, file); break;
    case 3: (void)GetPrivateProfileInt(s, k, 7, file); break;
    default: {
      const std::vector<std::uint8_t> before = FileBytes(path);
      const int entries = fuzz::FolderEntryCount(fuzz::ScratchDir());
      const BOOL written = WritePrivateProfileString(s, call == 6 ? nullptr : k, call == 4 ? v : nullptr, file);
      FUZZ_CHECK(fuzz::FolderEntryCount(fuzz::ScratchDir()) == entries, "a write leaves no other file behind");
      if (!written) {
        FUZZ_CHECK(FileBytes(path) == before, "a refused write leaves the file as it was");
        break;
      }
      // A removal takes the first key or section of the name; a file may
      // hold another of the same name, which then reads. A value written
      // replaces the first key, which is the one read.
      if (call == 4 && PlainWord(section) && PlainWord(key) && PlainWord(value)) {
        const std::string got = Read(s, k, "(none)", static_cast<DWORD>(value.size() + 8), file);
        FUZZ_CHECK(got == value, "a read sees the value written");
      }
      break;
    }
  }
  return 0;
}
