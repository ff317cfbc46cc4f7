// The user settings of ambrel.dlo, kept in "ambrel.ini" in the host's
// plug-in configuration directory (host directory 9):
//
//   [Defaults]
//   DefCastReflections=0
//   DefJitterFix=1
//   [Video]
//   16BitFix=1
//
// Each value counts by its first character only: "0" and "1" are values, a
// missing file, section or key reads as "-" (so does a stored text that
// begins with a minus sign), and any other character leaves the value in
// memory as it is. The values in memory start at 0 and live for the life of
// the module, which keeps them (figure_module.h); they are unsynchronised
// (loader thread at start-up, then the host's user-interface thread).
#pragma once

#include <cstddef>

#include "platform/types.h"

constexpr const char* kSettingsFileName = "ambrel.ini";
constexpr const char* kDefaultsSection = "Defaults";
constexpr const char* kVideoSection = "Video";
constexpr const char* kJitterFixKey = "DefJitterFix";
constexpr const char* kCastReflectionsKey = "DefCastReflections";
constexpr const char* k16BitFixKey = "16BitFix";

// The settings in memory.
struct UserSettings {
  int jitterFix = 0;
  int castReflections = 0;
  int fix16Bit = 0;  // -1 undetermined, 0 (5-6-5), 1 (5-5-5)
};

// The settings file's path: the directory text of host directory 9, a
// separator unless it ends in one, "ambrel.ini". False, with |out| empty,
// when the directory text is empty or the path would not fit |out|: the
// settings then read as missing and writes go nowhere.
bool BuildSettingsPath(char (&out)[kMaxPath]);

// "DefJitterFix": "-" writes 1 (file and |settings|), "0"/"1" set the value
// in |settings|, anything else leaves it. Answers the value in |settings|.
int ReadJitterFixSetting(UserSettings& settings);
// Stores "1" (flag != 0) or "0" under "DefJitterFix" and sets the value in
// |settings| to match; a failed write is not noticed.
void WriteJitterFixSetting(UserSettings& settings, int flag);

// The same for "DefCastReflections", whose missing value writes 0.
int ReadCastReflectionsSetting(UserSettings& settings);
void WriteCastReflectionsSetting(UserSettings& settings, int flag);

// "16BitFix" of section "Video": "-" gives -1 and writes nothing, "0"/"1"
// set the value, anything else leaves it.
void Read16BitFixSetting(UserSettings& settings);
void Write16BitFixSetting(UserSettings& settings, int flag);
