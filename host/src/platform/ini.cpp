#include "platform/ini.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/file_replace.h"

namespace {

// An ini file larger than this is not a settings file; it is refused rather
// than read into memory.
constexpr std::size_t kMaxIniBytes = 16u << 20;

struct Line {
  std::string content;  // without its line end
  std::string eol;      // "\n", "\r\n", "\r" or "" (last line)
};

enum class LineKind { Other, Section, Key, Comment };

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool SameName(const std::string& a, const char* b) {
  std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y)) return false;
  }
  return true;
}

// Names are compared trimmed, as the file's names are.
bool SameTrimmedName(const std::string& fileName, const char* given) {
  return SameName(fileName, Trim(given).c_str());
}

LineKind Classify(const std::string& content, std::string* name, std::string* value) {
  std::string t = Trim(content);
  // Only a closed "[name]" is a header; a line that opens a bracket and
  // never closes it is read like any other line.
  const std::size_t close = !t.empty() && t[0] == '[' ? t.find(']') : std::string::npos;
  if (close != std::string::npos) {
    *name = Trim(t.substr(1, close - 1));
    return LineKind::Section;
  }
  if (!t.empty() && t[0] == ';') return LineKind::Comment;
  std::size_t eq = t.find('=');
  if (eq == std::string::npos) return LineKind::Other;
  *name = Trim(t.substr(0, eq));
  *value = Trim(t.substr(eq + 1));
  return LineKind::Key;
}

std::vector<Line> SplitLines(const std::string& data) {
  std::vector<Line> lines;
  std::size_t i = 0;
  while (i < data.size()) {
    std::size_t j = i;
    while (j < data.size() && data[j] != '\n' && data[j] != '\r') ++j;
    Line line;
    line.content = data.substr(i, j - i);
    if (j < data.size()) {
      if (data[j] == '\r' && j + 1 < data.size() && data[j + 1] == '\n') {
        line.eol = "\r\n";
      } else {
        line.eol = std::string(1, data[j]);
      }
    }
    lines.push_back(line);
    i = j + line.eol.size();
  }
  return lines;
}

// The encodings an ini file can be in, told by its byte-order mark. Text
// without a mark is taken byte for byte. The texts of the calls are UTF-8,
// this platform's multibyte encoding: a file with a UTF-8 mark is read and
// written as it is once the mark is set aside, and a UTF-16 file's text is
// converted, as the platform converts a Unicode file for its 8-bit calls.
enum class Encoding { kBytes, kUtf8, kUtf16Le, kUtf16Be };

// An ini file's text without its mark: 8-bit as stored, or a UTF-16 file's
// units as UTF-8. A unit with no character of its own (a lone surrogate) is
// held as the three bytes UTF-8 would give its value, so that a line the
// write does not touch goes back unit for unit; an odd last byte is kept
// aside and put back as it was.
struct IniText {
  Encoding encoding = Encoding::kBytes;
  std::string text;
  std::string oddByte;
};

void AppendUtf8(unsigned codePoint, std::string& out) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | codePoint >> 6);
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | codePoint >> 12);
    out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | codePoint >> 18);
    out += static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

// Decodes the UTF-8 character at |i| of |s| into |codePoint| and steps |i|
// past it. Lone surrogates count as characters only with |surrogates| (the
// form IniText holds them in). False for anything else that is not UTF-8.
bool NextUtf8(const std::string& s, std::size_t& i, unsigned& codePoint, bool surrogates) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 0 || i + length > s.size()) return false;
  unsigned value = length == 1 ? c : c & (0xFFu >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return false;
    value = value << 6 | (d & 0x3Fu);
  }
  static const unsigned kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[length] || value > 0x10FFFF) return false;
  if (value >= 0xD800 && value <= 0xDFFF && !surrogates) return false;
  codePoint = value;
  i += length;
  return true;
}

bool IsUtf8(const char* s) {
  if (s == nullptr) return true;
  const std::string text(s);
  unsigned codePoint = 0;
  for (std::size_t i = 0; i < text.size();)
    if (!NextUtf8(text, i, codePoint, false)) return false;
  return true;
}

IniText DecodeIni(const std::string& data) {
  IniText out;
  auto marked = [&data](const char* mark, std::size_t length) { return data.compare(0, length, mark, length) == 0; };
  if (marked("\xEF\xBB\xBF", 3)) {
    out.encoding = Encoding::kUtf8;
    out.text = data.substr(3);
  } else if (marked("\xFF\xFE", 2) || marked("\xFE\xFF", 2)) {
    out.encoding = data[0] == '\xFF' ? Encoding::kUtf16Le : Encoding::kUtf16Be;
    const bool little = out.encoding == Encoding::kUtf16Le;
    const std::size_t units = (data.size() - 2) / 2;
    auto unitAt = [&](std::size_t u) {
      const unsigned a = static_cast<unsigned char>(data[2 + 2 * u]), b = static_cast<unsigned char>(data[3 + 2 * u]);
      return little ? a | b << 8 : a << 8 | b;
    };
    out.text.reserve(units);
    for (std::size_t u = 0; u < units; ++u) {
      const unsigned unit = unitAt(u);
      if (unit >= 0xD800 && unit <= 0xDBFF && u + 1 < units && unitAt(u + 1) >= 0xDC00 && unitAt(u + 1) <= 0xDFFF) {
        AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (unitAt(u + 1) - 0xDC00), out.text);
        ++u;
      } else {
        AppendUtf8(unit, out.text);
      }
    }
    if ((data.size() - 2) % 2 != 0) out.oddByte = data.substr(data.size() - 1);
  } else {
    out.text = data;
  }
  return out;
}

// The file's bytes for |text| in the encoding it was read in, mark first.
std::string EncodeIni(const IniText& in) {
  switch (in.encoding) {
    case Encoding::kBytes: return in.text;
    case Encoding::kUtf8: return "\xEF\xBB\xBF" + in.text;
    case Encoding::kUtf16Le:
    case Encoding::kUtf16Be: break;
  }
  const bool little = in.encoding == Encoding::kUtf16Le;
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  out.reserve(2 + 2 * in.text.size() + in.oddByte.size());
  auto put = [&](unsigned unit) {
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    out += little ? low : high;
    out += little ? high : low;
  };
  unsigned codePoint = 0;
  for (std::size_t i = 0; i < in.text.size();) {
    // The text is well formed: what was read, and names and values checked
    // before they were put in.
    if (!NextUtf8(in.text, i, codePoint, true)) {
      codePoint = '?';
      ++i;
    }
    if (codePoint >= 0x10000) {
      put(0xD800 + ((codePoint - 0x10000) >> 10));
      put(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
    } else {
      put(codePoint);
    }
  }
  return out + in.oddByte;
}

// A name or value of a UTF-16 file as the calls give it: a unit that is no
// character reads as '?', as the platform's conversion gives it.
std::string ForCaller(const std::string& text, Encoding encoding) {
  if (encoding != Encoding::kUtf16Le && encoding != Encoding::kUtf16Be) return text;
  std::string out;
  unsigned codePoint = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    if (!NextUtf8(text, i, codePoint, true)) {
      ++i;
      out += '?';
    } else if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
      out += '?';
    } else {
      out.append(text, start, i - start);
    }
  }
  return out;
}

enum class ReadResult { Ok, Missing, Failed };

// Only a regular file is an ini file; a FIFO or a device at the path fails
// the read without being waited on.
ReadResult ReadWholeFile(const char* path, std::string* data) {
  std::int64_t size = 0;
  int fd = OpenRegularFile(path, &size);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Failed;
  if (static_cast<std::uint64_t>(size) > kMaxIniBytes) {
    close(fd);
    return ReadResult::Failed;
  }
  data->clear();
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || data->size() + static_cast<std::size_t>(n) > kMaxIniBytes) {
      close(fd);
      return ReadResult::Failed;
    }
    if (n == 0) break;
    data->append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return ReadResult::Ok;
}

// Index of the first section header named |section|, or -1.
long FindSection(const std::vector<Line>& lines, const char* section) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string name, value;
    if (Classify(lines[i].content, &name, &value) == LineKind::Section && SameTrimmedName(name, section)) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

// One past the last line of the section whose header is at |header|.
std::size_t SectionEnd(const std::vector<Line>& lines, std::size_t header) {
  std::size_t i = header + 1;
  for (; i < lines.size(); ++i) {
    std::string name, value;
    if (Classify(lines[i].content, &name, &value) == LineKind::Section) break;
  }
  return i;
}

DWORD CopyOut(const std::string& text, char* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return 0;
  std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}

// A list of names, each terminated, ending with one more terminator; cut to
// fit with the double terminator kept.
DWORD CopyList(const std::vector<std::string>& names, char* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return 0;
  std::string all;
  for (const std::string& n : names) {
    all += n;
    all += '\0';
  }
  if (all.size() + 1 <= size) {
    std::memcpy(buffer, all.data(), all.size());
    buffer[all.size()] = '\0';
    return static_cast<DWORD>(all.size());
  }
  if (size == 1) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, all.data(), size - 2);
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  return size - 2;
}

std::string Unquote(const std::string& v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

bool HasLineEnd(const char* s) { return s != nullptr && std::strpbrk(s, "\r\n") != nullptr; }

// Replaces |path| with |data|: the new content is written to a file of its
// own beside the target and renamed over it only when complete. A link is
// written where it leads and stays a link; the file keeps its permission
// bits, and anything but a regular file is refused. Where the folder takes
// no new file but the file can be written, it is rewritten in place, as the
// platform writes its profile files.
bool ReplaceFile(const std::string& path, const std::string& data) {
  FileReplaceOptions options;
  options.keepTargetMode = true;
  options.followLinks = true;
  options.writeInPlaceWhenNoNewFile = true;
  FileReplacement replacement;
  if (!replacement.Begin(path, options)) return false;
  if (std::fwrite(data.data(), 1, data.size(), replacement.file()) != data.size()) return false;
  return replacement.Commit();
}

}  // namespace

DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                              DWORD size, const char* file) {
  if (buffer == nullptr || size == 0) return 0;
  std::string fallback = defaultValue != nullptr ? defaultValue : "";
  while (!fallback.empty() && IsBlank(fallback.back())) fallback.pop_back();

  std::string data;
  IniText ini;
  std::vector<Line> lines;
  if (file != nullptr && ReadWholeFile(file, &data) == ReadResult::Ok) {
    ini = DecodeIni(data);
    lines = SplitLines(ini.text);
  }

  if (section == nullptr) {
    std::vector<std::string> names;
    for (const Line& l : lines) {
      std::string name, value;
      if (Classify(l.content, &name, &value) == LineKind::Section) names.push_back(ForCaller(name, ini.encoding));
    }
    return CopyList(names, buffer, size);
  }
  long header = FindSection(lines, section);
  if (key == nullptr) {
    std::vector<std::string> names;
    if (header >= 0) {
      std::size_t end = SectionEnd(lines, static_cast<std::size_t>(header));
      for (std::size_t i = static_cast<std::size_t>(header) + 1; i < end; ++i) {
        std::string name, value;
        if (Classify(lines[i].content, &name, &value) == LineKind::Key) names.push_back(ForCaller(name, ini.encoding));
      }
    }
    return CopyList(names, buffer, size);
  }
  if (header >= 0) {
    std::size_t end = SectionEnd(lines, static_cast<std::size_t>(header));
    for (std::size_t i = static_cast<std::size_t>(header) + 1; i < end; ++i) {
      std::string name, value;
      if (Classify(lines[i].content, &name, &value) == LineKind::Key && SameTrimmedName(name, key)) {
        return CopyOut(ForCaller(Unquote(value), ini.encoding), buffer, size);
      }
    }
  }
  return CopyOut(fallback, buffer, size);
}

UINT GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* file) {
  char buffer[64];
  if (GetPrivateProfileString(section, key, "", buffer, sizeof buffer, file) == 0) {
    return static_cast<UINT>(defaultValue);
  }
  const char* p = buffer;
  while (IsBlank(*p)) ++p;
  char* end = nullptr;
  long long v = std::strtoll(p, &end, 10);
  if (end == p) return static_cast<UINT>(defaultValue);
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return static_cast<UINT>(static_cast<int>(v));
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file) {
  if (section == nullptr || file == nullptr || *file == '\0') return FALSE;
  // Names and values the file format cannot hold are refused, not mangled.
  std::string sectionName = Trim(section);
  if (sectionName.empty() || HasLineEnd(section) || std::strchr(section, ']') != nullptr) return FALSE;
  std::string keyName;
  if (key != nullptr) {
    keyName = Trim(key);
    if (keyName.empty() || HasLineEnd(key) || std::strchr(key, '=') != nullptr || keyName[0] == '[' ||
        keyName[0] == ';') {
      return FALSE;
    }
  }
  if (HasLineEnd(value)) return FALSE;

  std::string data;
  ReadResult read = ReadWholeFile(file, &data);
  if (read == ReadResult::Failed) return FALSE;
  IniText ini = DecodeIni(data);
  // A file in a Unicode encoding takes only text that is one: 8-bit text of
  // another encoding is refused rather than written into it.
  if (ini.encoding != Encoding::kBytes && (!IsUtf8(section) || !IsUtf8(key) || !IsUtf8(value))) return FALSE;
  std::vector<Line> lines = SplitLines(ini.text);
  std::string eol = "\n";
  for (const Line& l : lines) {
    if (!l.eol.empty()) {
      eol = l.eol;
      break;
    }
  }
  auto terminateLast = [&lines, &eol](std::size_t index) {
    if (lines[index].eol.empty()) lines[index].eol = eol;
  };

  long header = FindSection(lines, section);
  if (key == nullptr) {
    if (header < 0) return TRUE;
    std::size_t end = SectionEnd(lines, static_cast<std::size_t>(header));
    lines.erase(lines.begin() + header, lines.begin() + static_cast<long>(end));
  } else if (header < 0) {
    if (value == nullptr) return TRUE;
    if (!lines.empty()) terminateLast(lines.size() - 1);
    lines.push_back(Line{"[" + sectionName + "]", eol});
    lines.push_back(Line{keyName + "=" + value, eol});
  } else {
    std::size_t first = static_cast<std::size_t>(header) + 1;
    std::size_t end = SectionEnd(lines, static_cast<std::size_t>(header));
    bool found = false;
    for (std::size_t i = first; i < end && !found; ++i) {
      std::string name, old;
      if (Classify(lines[i].content, &name, &old) != LineKind::Key || !SameName(name, keyName.c_str())) continue;
      found = true;
      if (value == nullptr) {
        lines.erase(lines.begin() + static_cast<long>(i));
      } else {
        // Replaced in place, under the name as the file spells it.
        lines[i].content = name + "=" + value;
      }
    }
    if (!found) {
      if (value == nullptr) return TRUE;
      // After the section's last non-blank line, so blank lines that
      // separate it from the next section stay where they are.
      std::size_t after = static_cast<std::size_t>(header);
      for (std::size_t i = first; i < end; ++i) {
        if (!Trim(lines[i].content).empty()) after = i;
      }
      terminateLast(after);
      lines.insert(lines.begin() + static_cast<long>(after) + 1, Line{keyName + "=" + value, eol});
    }
  }
  ini.text.clear();
  for (const Line& l : lines) ini.text += l.content + l.eol;
  return ReplaceFile(file, EncodeIni(ini)) ? TRUE : FALSE;
}
