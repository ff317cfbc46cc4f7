// The figure plug-in's user settings (figure/settings.h) over any bytes as
// its settings file, ambrel.ini in the plug-in configuration directory:
//
//   byte 0     how many "./" (modulo 128) follow the directory's text, which
//              names the same folder but makes the settings path cross the
//              platform's path limit
//   byte 1     the number of calls (modulo 8, plus one)
//   per call   a byte: modulo 6, read Fix Jitter, read Cast Reflections,
//              read the 16-bit fix, or write one of them (in that order);
//              bit 3 is the value a write stores
//   the rest   the settings file
//
// Each call is checked against what the file holds just before it, read
// through the ini layer: the first character of the value counts ("0",
// "1", or missing, which writes the default), any other leaves the value in
// memory; a write is seen by the next read whenever it reached the file.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "interface.h"
#include "platform/ini.h"
#include "settings.h"

namespace {

struct Setting {
  const char* section;
  const char* key;
  int missing;  // what a missing value reads as
  int (*read)();
  void (*write)(int);
  int* inMemory;
};

// The settings in memory, kept across inputs as the module keeps them.
UserSettings gSettings;

int ReadJitterFix() { return ReadJitterFixSetting(gSettings); }
void WriteJitterFix(int flag) { WriteJitterFixSetting(gSettings, flag); }
int ReadCastReflections() { return ReadCastReflectionsSetting(gSettings); }
void WriteCastReflections(int flag) { WriteCastReflectionsSetting(gSettings, flag); }
int Read16BitFix() {
  Read16BitFixSetting(gSettings);
  return gSettings.fix16Bit;
}
void Write16BitFix(int flag) { Write16BitFixSetting(gSettings, flag); }

const Setting kSettings[] = {
    {kDefaultsSection, kJitterFixKey, 1, ReadJitterFix, WriteJitterFix, &gSettings.jitterFix},
    {kDefaultsSection, kCastReflectionsKey, 0, ReadCastReflections, WriteCastReflections, &gSettings.castReflections},
    {kVideoSection, k16BitFixKey, -1, Read16BitFix, Write16BitFix, &gSettings.fix16Bit},
};

// The first character of the value the file holds, '-' when it holds none
// or the path is beyond the limit, as an independent reader sees it.
char StoredFirst(const Setting& s, const std::string& file, bool reachable) {
  if (!reachable) return '-';
  char value[8] = {};
  GetPrivateProfileString(s.section, s.key, "-", value, sizeof value, file.c_str());
  return value[0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader in(data, size);
  static const std::string folder = [] {
    const std::string dir = fuzz::ScratchPath("plugcfg");
    mkdir(dir.c_str(), 0755);
    return dir;
  }();
  const int padding = in.TakeByte() % 128;
  std::string dirText = folder;
  for (int i = 0; i < padding; ++i) dirText += "/.";
  GetCOREInterface()->SetDir(APP_PLUGCFG_DIR, dirText);
  const std::string file = folder + "/" + kSettingsFileName;
  const bool reachable = dirText.size() + 1 + std::strlen(kSettingsFileName) + 1 <= kMaxPath;

  const int calls = in.TakeByte() % 8 + 1;
  std::string callBytes;
  for (int i = 0; i < calls; ++i) callBytes += static_cast<char>(in.TakeByte());
  fuzz::WriteScratchFile(file, in.Rest(), in.RestSize());

  char path[kMaxPath];
  const bool built = BuildSettingsPath(path);
  FUZZ_CHECK(built == reachable, "the settings path is built exactly when it fits");
  FUZZ_CHECK(!built || std::string(path) == dirText + "/" + kSettingsFileName, "the path is the folder's and the name");
  FUZZ_CHECK(built || path[0] == '\0', "a path that does not fit is left empty");

  for (const char call : callBytes) {
    const int kind = static_cast<unsigned char>(call) % 6;
    const Setting& s = kSettings[kind % 3];
    if (kind >= 3) {
      const int flag = (call & 8) != 0 ? 1 : 0;
      s.write(flag);
      FUZZ_CHECK(*s.inMemory == flag, "a write sets the value in memory");
      if (StoredFirst(s, file, reachable) == '0' + flag) FUZZ_CHECK(s.read() == flag, "a read sees the value written");
      continue;
    }
    const char stored = StoredFirst(s, file, reachable);
    const int before = *s.inMemory;
    const int value = s.read();
    FUZZ_CHECK(value == *s.inMemory, "a read answers the value in memory");
    switch (stored) {
      case '-': FUZZ_CHECK(value == s.missing, "a missing value reads as its default"); break;
      case '0': FUZZ_CHECK(value == 0, "\"0\" reads as 0"); break;
      case '1': FUZZ_CHECK(value == 1, "\"1\" reads as 1"); break;
      default: FUZZ_CHECK(value == before, "any other value leaves the one in memory"); break;
    }
    if (stored == '-' && s.missing >= 0 && reachable) {
      const char now = StoredFirst(s, file, reachable);
      FUZZ_CHECK(now == '0' + s.missing || now == '-', "a missing value is stored as its default, or not at all");
    }
  }
  return 0;
}
