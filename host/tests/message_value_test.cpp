// How messages quote a value: whole when short, escaped control characters,
// cut at a character boundary with its length when long; a value that a
// passed-on message already names is shown once.
#include <gtest/gtest.h>

#include <string>

#include "message_value.h"

namespace {

TEST(MessageValue, ShortValuesStayLongOnesAreCutBetweenCharactersWithTheirLength) {
  const std::string e = "\xC3\xA9";  // two bytes
  struct Case {
    const char* name;
    std::string value;
    std::string shown;
  } cases[] = {
      {"short", "scene.json", "scene.json"},
      {"empty", "", ""},
      {"line ends and control characters", "a\nb\r\tc\x01\x7F", "a\\nb\\r\\tc\\x01\\x7F"},
      {"exactly the limit", std::string(kMessageValueBytes, 'a'), std::string(kMessageValueBytes, 'a')},
      {"one byte over", std::string(kMessageValueBytes + 1, 'a'), std::string(kMessageValueBytes, 'a') + "... (201 bytes)"},
      {"a two-byte character across the limit", "a" + [&] {
         std::string s;
         // With the leading "a" this makes 1 + 150 * 2 = 301 bytes, so every two-byte character
         // starts at an odd offset and the 100th one covers offsets 199 and 200, on both sides of
         // the 200-byte limit.
         for (int i = 0; i < 150; ++i) s += e;
         return s;
       }(),
       "a" + [&] {
         std::string s;
         // Only 99 whole characters fit: 1 + 99 * 2 = 199 bytes, one short of the limit, because
         // half a character would be invalid UTF-8.
         for (int i = 0; i < 99; ++i) s += e;
         return s;
       }() + "... (301 bytes)"},
      {"escapes count toward the limit", std::string(300, '\n'), [] {
         std::string s;
         // Each line end is shown as two bytes, so 100 of them fill the 200-byte limit, while the
         // length quoted after the cut counts the 300 bytes of the raw value.
         for (int i = 0; i < 100; ++i) s += "\\n";
         return s + "... (300 bytes)";
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MessageValue(c.value), c.shown);
  }
}

TEST(MessageValue, AMessageAboutAValueShowsItOnce) {
  const std::string path(1000, 'p');
  // The expected messages are built from this cut form, so the cases below check where the value
  // appears and how often, not how it is shortened.
  const std::string shown = MessageValue(path);
  struct Case {
    const char* name;
    std::string value, text, message;
  } cases[] = {
      {"named twice in front", path, path + ": " + path + ": cannot replace the file",
       shown + ": cannot replace the file"},
      {"not named", path, "not written (code 5)", shown + ": not written (code 5)"},
      {"named inside", path, "cannot open '" + path + "'", shown + ": cannot open '" + shown + "'"},
      {"a short name", "f.png", "f.png: f.png: no room", "f.png: no room"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MessageAbout(c.value, c.text), c.message);
  }
}

}  // namespace
