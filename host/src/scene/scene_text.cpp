// Base64 and the JSON forms of 8-bit texts, as scene files write them.
#include "scene_text.h"

#include <cstring>

using nlohmann::json;

namespace {

// Converts bytes to base64 and back, and picks the JSON form of a text. A character's position in
// this table is its 6-bit value, which Base64 looks up by index and Unbase64 by search. TextJson
// asks IsUtf8 whether a text can stand as a plain string and otherwise wraps its Base64 form in an
// object; JsonText accepts both forms and reverses the choice.
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Whether |s| is valid UTF-8: no overlong forms, no surrogates, nothing
// beyond U+10FFFF.
bool IsUtf8(const std::string& s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    unsigned cp;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return false;
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // The shortest-form check needs the decoded value: C0 80 decodes to 0, which fits in one byte,
    // so it is refused.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

}  // namespace

namespace scenefile {

std::string Base64(const unsigned char* p, std::size_t n) {
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  for (std::size_t i = 0; i < n; i += 3) {
    unsigned v = static_cast<unsigned>(p[i]) << 16;
    if (i + 1 < n) v |= static_cast<unsigned>(p[i + 1]) << 8;
    if (i + 2 < n) v |= p[i + 2];
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    // One byte 0x4D gives v = 0x4D0000, so the indices are 19 and 16 and the output is "TQ==".
    out += i + 1 < n ? kB64[(v >> 6) & 63] : '=';
    out += i + 2 < n ? kB64[v & 63] : '=';
  }
  return out;
}

bool Unbase64(const std::string& s, std::vector<unsigned char>& out) {
  out.clear();
  if (s.size() % 4 != 0) return false;
  out.reserve(s.size() / 4 * 3);
  for (std::size_t i = 0; i < s.size(); i += 4) {
    unsigned v = 0;
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s[i + static_cast<std::size_t>(k)];
      int d;
      if (c == '=') {
        // Padding may stand only in the last two places of the final group.
        if (i + 4 != s.size() || k < 2) return false;
        d = 0;
        ++pad;
      } else {
        if (pad != 0) return false;
        const char* f = std::strchr(kB64, c);
        // strchr also finds the terminator, so a zero byte would pass as index 64 without its own
        // test.
        if (c == '\0' || f == nullptr) return false;
        d = static_cast<int>(f - kB64);
      }
      v = (v << 6) | static_cast<unsigned>(d);
    }
    out.push_back(static_cast<unsigned char>(v >> 16));
    // Two pads leave one byte of the group, one pad leaves two.
    if (pad < 2) out.push_back(static_cast<unsigned char>(v >> 8));
    if (pad < 1) out.push_back(static_cast<unsigned char>(v));
  }
  return true;
}

json TextJson(const std::string& s) {
  if (IsUtf8(s)) return json(s);
  return json{{"base64", Base64(reinterpret_cast<const unsigned char*>(s.data()), s.size())}};
}

bool JsonText(const json& v, std::string& out) {
  if (v.is_string()) {
    out = v.get<std::string>();
    return true;
  }
  // An object with further members is refused, even if it has a base64 string.
  if (v.is_object() && v.size() == 1 && v.contains("base64") && v["base64"].is_string()) {
    std::vector<unsigned char> bytes;
    if (!Unbase64(v["base64"].get<std::string>(), bytes)) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
  }
  return false;
}

}  // namespace scenefile
