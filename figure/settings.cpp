/*
 * Reads and writes flags in the settings file, with a copy of each value in the caller's
 * UserSettings. Reads reduce the stored text to one character and switch on it; writes go through
 * one helper that updates memory and then the file. Both build the path afresh at each call, so a
 * changed host directory takes effect at once.
 */
#include "settings.h"

#include <cstring>

#include "interface.h"
#include "platform/ini.h"

namespace {

// The first character of the stored value; '-' when the file, section or
// key is missing or the settings path cannot be built.
char ReadFirstCharacter(const char* section, const char* key) {
  char path[kMaxPath];
  if (!BuildSettingsPath(path)) return '-';
  // Room for one character: only the first one counts.
  char value[2] = {};
  GetPrivateProfileString(section, key, "-", value, sizeof value, path);
  // An empty stored value gives '\0', which the switches below treat like any other unknown
  // character.
  return value[0];
}

// Memory is set before the path is built, so the value changes even when nothing can be written.
void WriteFlag(const char* section, const char* key, int flag, int* inMemory) {
  *inMemory = flag != 0 ? 1 : 0;
  char path[kMaxPath];
  if (!BuildSettingsPath(path)) return;
  WritePrivateProfileString(section, key, flag != 0 ? "1" : "0", path);
}

}  // namespace

bool BuildSettingsPath(char (&out)[kMaxPath]) {
  // Emptied first, so both refusals below leave an empty string.
  out[0] = '\0';
  const char* dir = GetCOREInterface()->GetDir(APP_PLUGCFG_DIR);
  const std::size_t length = dir != nullptr ? std::strlen(dir) : 0;
  if (length == 0) return false;
  const bool separator = dir[length - 1] == kPathSeparator;
  const std::size_t name = std::strlen(kSettingsFileName);
  // The last 1 is the terminator: a 20-character directory without a separator needs 20 + 1 + 10 +
  // 1 = 32 bytes.
  if (length + (separator ? 0 : 1) + name + 1 > sizeof out) return false;
  std::memcpy(out, dir, length);
  std::size_t at = length;
  if (!separator) out[at++] = kPathSeparator;
  std::memcpy(out + at, kSettingsFileName, name + 1);
  return true;
}

int ReadJitterFixSetting(UserSettings& settings) {
  switch (ReadFirstCharacter(kDefaultsSection, kJitterFixKey)) {
    // The write also sets the value in memory, so the return below answers 1 even if the file
    // stays unwritten.
    case '-': WriteJitterFixSetting(settings, 1); break;
    case '0': settings.jitterFix = 0; break;
    case '1': settings.jitterFix = 1; break;
    default: break;
  }
  return settings.jitterFix;
}

void WriteJitterFixSetting(UserSettings& settings, int flag) { WriteFlag(kDefaultsSection, kJitterFixKey, flag, &settings.jitterFix); }

int ReadCastReflectionsSetting(UserSettings& settings) {
  switch (ReadFirstCharacter(kDefaultsSection, kCastReflectionsKey)) {
    case '-': WriteCastReflectionsSetting(settings, 0); break;
    case '0': settings.castReflections = 0; break;
    case '1': settings.castReflections = 1; break;
    default: break;
  }
  return settings.castReflections;
}

void WriteCastReflectionsSetting(UserSettings& settings, int flag) {
  WriteFlag(kDefaultsSection, kCastReflectionsKey, flag, &settings.castReflections);
}

void Read16BitFixSetting(UserSettings& settings) {
  switch (ReadFirstCharacter(kVideoSection, k16BitFixKey)) {
    case '-': settings.fix16Bit = -1; break;
    case '0': settings.fix16Bit = 0; break;
    case '1': settings.fix16Bit = 1; break;
    default: break;
  }
}

void Write16BitFixSetting(UserSettings& settings, int flag) { WriteFlag(kVideoSection, k16BitFixKey, flag, &settings.fix16Bit); }
