// The resource compiler: turns a module's resource source
// (resources/<module>.res, format in resources/README.md) into a C++ file
// that defines the module's resource table (platform/resources.h), exported
// under kResourceTableExport, and a header of the names the source gives its
// ids. The command line of ovl_rescomp is in rescomp_main.cpp.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/dialog.h"
#include "platform/resources.h"
#include "rescomp.h"

namespace {

// ---- Model ---------------------------------------------------------------

struct Control {
  long id = 0;
  std::string name;  // empty when the source names no id
  ControlKind kind = ControlKind::PushButton;
  std::string kindName;
  std::string text;
  long x = 0, y = 0, cx = 0, cy = 0;
  DWORD style = 0;
};

struct Dialog {
  long id = 0;
  std::string caption;
  long cx = 0, cy = 0;
  long pointSize = 8;
  std::string font = "MS Sans Serif";
  DWORD style = 0;
  std::vector<Control> controls;
};

struct Bitmap {
  long id = 0;
  long width = 0, height = 0;
  long bpp = 0;
  std::vector<std::uint32_t> palette;
  std::vector<std::uint8_t> bits;
};

struct Version {
  WORD fileVersion[4] = {0, 0, 0, 0};
  WORD productVersion[4] = {0, 0, 0, 0};
  std::vector<std::pair<std::string, std::string>> values;
};

// What a name in the source stands for. One header holds every name of a
// module, so a name stands for one resource only; a control name may recur
// for controls of the same id in several dialogs.
enum class IdKind { String, Dialog, Control, Bitmap };

struct NamedId {
  std::string name;
  IdKind kind = IdKind::String;
  long id = 0;
  int line = 0;  // where the name was given first
};

struct Module {
  std::string name;
  std::vector<NamedId> names;  // in source order
  std::map<long, std::string> strings;
  std::vector<Dialog> dialogs;
  std::vector<Bitmap> bitmaps;
  bool hasVersion = false;
  Version version;
};

// ---- Tokens ----------------------------------------------------------------

struct Token {
  std::string text;
  bool quoted = false;
};

class SourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits one line into words and quoted texts; '#' outside quotes starts a
// comment.
std::vector<Token> Tokenize(const std::string& line) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      Token t;
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d != '\\') {
          t.text += d;
          continue;
        }
        if (i >= line.size()) throw SourceError("a backslash ends the line inside a text");
        char e = line[i++];
        switch (e) {
          case 'n': t.text += '\n'; break;
          case 't': t.text += '\t'; break;
          case 'r': t.text += '\r'; break;
          case '\\': t.text += '\\'; break;
          case '"': t.text += '"'; break;
          case 'x': {
            int h1 = i < line.size() ? HexDigit(line[i]) : -1;
            int h2 = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
            if (h1 < 0 || h2 < 0) throw SourceError("\\x needs two hex digits");
            int v = h1 * 16 + h2;
            if (v == 0) throw SourceError("\\x00 cannot stand in a text");
            t.text += static_cast<char>(v);
            i += 2;
            break;
          }
          default: throw SourceError(std::string("unknown escape \\") + e);
        }
      }
      if (!closed) throw SourceError("text not closed with \"");
      out.push_back(t);
    } else {
      Token t;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
             line[i] != '"' && line[i] != '#') {
        t.text += line[i++];
      }
      out.push_back(t);
    }
  }
  return out;
}

long ParseNumber(const Token& t, long low, long high, const char* what) {
  if (t.quoted || t.text.empty()) throw SourceError(std::string(what) + ": a number is needed");
  std::size_t used = 0;
  long v = 0;
  try {
    // Decimal, or hex after 0x; a leading zero does not mean octal.
    bool hex = t.text.size() > 2 && t.text[0] == '0' && (t.text[1] == 'x' || t.text[1] == 'X');
    v = std::stol(t.text, &used, hex ? 16 : 10);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != t.text.size()) throw SourceError(std::string(what) + ": \"" + t.text + "\" is not a number");
  if (v < low || v > high) {
    throw SourceError(std::string(what) + ": " + t.text + " is outside " + std::to_string(low) + ".." +
                      std::to_string(high));
  }
  return v;
}

std::uint32_t ParseHex(const std::string& s, std::size_t digits, const char* what) {
  if (s.size() != digits) {
    throw SourceError(std::string(what) + ": \"" + s + "\" needs " + std::to_string(digits) + " hex digits");
  }
  std::uint32_t v = 0;
  for (char c : s) {
    int d = HexDigit(c);
    if (d < 0) throw SourceError(std::string(what) + ": \"" + s + "\" is not hexadecimal");
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return v;
}

const std::string& Text(const std::vector<Token>& tokens, std::size_t i, const char* what) {
  if (i >= tokens.size() || !tokens[i].quoted) throw SourceError(std::string(what) + ": a quoted text is needed");
  return tokens[i].text;
}

void ExpectCount(const std::vector<Token>& tokens, std::size_t n, const char* what) {
  if (tokens.size() != n) {
    throw SourceError(std::string(what) + " takes " + std::to_string(n - 1) + " value(s)");
  }
}

// A token is a name when it does not start like a number (digit or sign).
bool LooksLikeName(const Token& t) {
  if (t.quoted || t.text.empty()) return false;
  const char c = t.text[0];
  return !(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+');
}

// Takes the optional name at tokens[at] out of |tokens| and returns it ("" when
// there is none). A name is a C++ identifier: letters, digits and '_', not
// starting with a digit.
std::string TakeName(std::vector<Token>* tokens, std::size_t at, const char* what) {
  if (at >= tokens->size() || !LooksLikeName((*tokens)[at])) return "";
  const std::string name = (*tokens)[at].text;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
      throw SourceError(std::string(what) + ": \"" + name +
                        "\" is not a name (letters, digits and _, not starting with a digit)");
    }
  }
  tokens->erase(tokens->begin() + static_cast<std::ptrdiff_t>(at));
  if (at >= tokens->size() || tokens->at(at).quoted || LooksLikeName(tokens->at(at))) {
    throw SourceError(std::string(what) + ": the name " + name + " needs a number after it");
  }
  return name;
}

const char* IdKindName(IdKind kind) {
  switch (kind) {
    case IdKind::String: return "string";
    case IdKind::Dialog: return "dialog";
    case IdKind::Control: return "control";
    case IdKind::Bitmap: return "bitmap";
  }
  return "resource";
}

// ---- Kinds and styles ------------------------------------------------------

struct KindName {
  const char* name;
  ControlKind kind;
  DWORD impliedStyle;
};

const KindName kKinds[] = {
    {"pushbutton", ControlKind::PushButton, 0},
    {"defpushbutton", ControlKind::DefPushButton, 0},
    {"checkbox", ControlKind::CheckBox, 0},
    {"groupbox", ControlKind::GroupBox, 0},
    {"ltext", ControlKind::LeftText, SS_LEFT},
    {"ctext", ControlKind::CenterText, SS_CENTER},
    {"rtext", ControlKind::RightText, SS_RIGHT},
    {"combobox", ControlKind::ComboBox, CBS_DROPDOWNLIST},
    {"listbox", ControlKind::ListBox, 0},
    {"trackbar", ControlKind::Trackbar, 0},
    {"custedit", ControlKind::CustEdit, 0},
    {"spinner", ControlKind::Spinner, 0},
    {"custimage", ControlKind::CustImage, 0},
};

const char* KindEnumerator(ControlKind kind) {
  switch (kind) {
    case ControlKind::PushButton: return "PushButton";
    case ControlKind::DefPushButton: return "DefPushButton";
    case ControlKind::CheckBox: return "CheckBox";
    case ControlKind::GroupBox: return "GroupBox";
    case ControlKind::LeftText: return "LeftText";
    case ControlKind::CenterText: return "CenterText";
    case ControlKind::RightText: return "RightText";
    case ControlKind::ComboBox: return "ComboBox";
    case ControlKind::ListBox: return "ListBox";
    case ControlKind::Trackbar: return "Trackbar";
    case ControlKind::CustEdit: return "CustEdit";
    case ControlKind::Spinner: return "Spinner";
    case ControlKind::CustImage: return "CustImage";
  }
  return "PushButton";
}

// A style word; |kind| limits a class style to the control kind whose bits
// it means (the low bits mean different things in different classes).
struct StyleName {
  const char* name;
  DWORD value;
  int kind;  // 0: any control, else the ControlKind it belongs to
};

const StyleName kControlStyles[] = {
    {"tabstop", WS_TABSTOP, 0},
    {"group", WS_GROUP, 0},
    {"border", WS_BORDER, 0},
    {"vscroll", WS_VSCROLL, 0},
    {"hscroll", WS_HSCROLL, 0},
    {"disabled", WS_DISABLED, 0},
    {"hidden", 0, 0},  // handled apart: it removes WS_VISIBLE
    {"notify", LBS_NOTIFY, static_cast<int>(ControlKind::ListBox)},
    {"nointegralheight", LBS_NOINTEGRALHEIGHT, static_cast<int>(ControlKind::ListBox)},
    {"dropdownlist", CBS_DROPDOWNLIST, static_cast<int>(ControlKind::ComboBox)},
    {"autoticks", TBS_AUTOTICKS, static_cast<int>(ControlKind::Trackbar)},
};

const StyleName kDialogStyles[] = {
    {"child", WS_CHILD, 0},     {"popup", WS_POPUP, 0},         {"visible", WS_VISIBLE, 0},
    {"caption", WS_CAPTION, 0}, {"sysmenu", WS_SYSMENU, 0},     {"modalframe", DS_MODALFRAME, 0},
    {"border", WS_BORDER, 0},   {"disabled", WS_DISABLED, 0},
};

// ---- Parser ----------------------------------------------------------------

class Parser {
 public:
  explicit Parser(Module* module) : module_(module) {}

  // Reads line |number| of the source.
  void Line(const std::string& raw, int number) {
    line_ = number;
    std::vector<Token> t = Tokenize(raw);
    if (t.empty()) return;
    if (t[0].quoted) throw SourceError("a line starts with a keyword, not a text");
    const std::string& word = t[0].text;
    if (block_ == Block::None) {
      Top(word, t);
    } else if (word == "end") {
      ExpectCount(t, 1, "end");
      Close();
    } else if (block_ == Block::Strings) {
      const std::string name = TakeName(&t, 0, "string entry");
      long id = ParseNumber(t[0], 0, 65535, "string number");
      ExpectCount(t, 2, "a string entry");
      AddString(id, Text(t, 1, "string text"));
      AddName(name, IdKind::String, id);
    } else if (block_ == Block::Dialog) {
      DialogLine(word, t);
    } else if (block_ == Block::Bitmap) {
      BitmapLine(word, t);
    } else {
      VersionLine(word, t);
    }
  }

  void Finish() {
    if (block_ != Block::None) throw SourceError("the last block is not closed with \"end\"");
  }

 private:
  enum class Block { None, Strings, Dialog, Bitmap, Version };

  void Top(const std::string& word, std::vector<Token>& t) {
    if (word == "module") {
      ExpectCount(t, 2, "module");
      if (t[1].quoted) throw SourceError("module: a plain name is needed");
      module_->name = t[1].text;
    } else if (word == "string") {
      const std::string name = TakeName(&t, 1, "string");
      ExpectCount(t, 3, "string");
      const long id = ParseNumber(t[1], 0, 65535, "string number");
      AddString(id, Text(t, 2, "string text"));
      AddName(name, IdKind::String, id);
    } else if (word == "stringtable") {
      ExpectCount(t, 1, "stringtable");
      block_ = Block::Strings;
    } else if (word == "dialog") {
      const std::string name = TakeName(&t, 1, "dialog");
      ExpectCount(t, 2, "dialog");
      Dialog d;
      d.id = ParseNumber(t[1], 0, 65535, "dialog id");
      for (const Dialog& e : module_->dialogs) {
        if (e.id == d.id) throw SourceError("dialog " + t[1].text + " is defined twice");
      }
      AddName(name, IdKind::Dialog, d.id);
      module_->dialogs.push_back(d);
      block_ = Block::Dialog;
      sawSize_ = false;
    } else if (word == "bitmap") {
      const std::string name = TakeName(&t, 1, "bitmap");
      ExpectCount(t, 2, "bitmap");
      Bitmap b;
      b.id = ParseNumber(t[1], 0, 65535, "bitmap id");
      for (const Bitmap& e : module_->bitmaps) {
        if (e.id == b.id) throw SourceError("bitmap " + t[1].text + " is defined twice");
      }
      AddName(name, IdKind::Bitmap, b.id);
      module_->bitmaps.push_back(b);
      block_ = Block::Bitmap;
    } else if (word == "version") {
      ExpectCount(t, 1, "version");
      if (module_->hasVersion) throw SourceError("version is defined twice");
      module_->hasVersion = true;
      block_ = Block::Version;
    } else {
      throw SourceError("unknown keyword \"" + word + "\"");
    }
  }

  void Close() {
    if (block_ == Block::Dialog && !sawSize_) throw SourceError("dialog without \"size\"");
    if (block_ == Block::Bitmap && module_->bitmaps.back().bits.empty()) {
      throw SourceError("bitmap without \"size\" and \"bpp\"");
    }
    block_ = Block::None;
  }

  // Records |name| (none when empty) for resource |id| of |kind|.
  void AddName(const std::string& name, IdKind kind, long id) {
    if (name.empty()) return;
    for (const NamedId& n : module_->names) {
      if (n.name != name) continue;
      // The same control in several dialogs keeps its one name.
      if (kind == IdKind::Control && n.kind == IdKind::Control && n.id == id) return;
      throw SourceError("the name " + name + " is used twice: line " + std::to_string(n.line) + " gives it to " +
                        IdKindName(n.kind) + " " + std::to_string(n.id));
    }
    module_->names.push_back(NamedId{name, kind, id, line_});
  }

  void AddString(long id, const std::string& text) {
    if (!module_->strings.emplace(id, text).second) {
      throw SourceError("string " + std::to_string(id) + " is defined twice");
    }
  }

  void DialogLine(const std::string& word, std::vector<Token>& t) {
    Dialog& d = module_->dialogs.back();
    if (word == "caption") {
      ExpectCount(t, 2, "caption");
      d.caption = Text(t, 1, "caption");
    } else if (word == "size") {
      ExpectCount(t, 3, "size");
      d.cx = ParseNumber(t[1], 1, 32767, "dialog width");
      d.cy = ParseNumber(t[2], 1, 32767, "dialog height");
      sawSize_ = true;
    } else if (word == "font") {
      ExpectCount(t, 3, "font");
      d.pointSize = ParseNumber(t[1], 1, 72, "font size");
      d.font = Text(t, 2, "font name");
    } else if (word == "style") {
      for (std::size_t i = 1; i < t.size(); ++i) d.style |= DialogStyle(t[i]);
    } else if (word == "control") {
      const std::string name = TakeName(&t, 1, "control");
      Control c = ParseControl(t);
      for (const Control& e : d.controls) {
        if (c.id != -1 && e.id == c.id) throw SourceError("control id " + std::to_string(c.id) + " is used twice in this dialog");
      }
      if (!name.empty() && c.id == -1) {
        throw SourceError("control " + name + ": -1 marks a control the code never addresses, so it takes no name");
      }
      AddName(name, IdKind::Control, c.id);
      c.name = name;
      d.controls.push_back(c);
    } else {
      throw SourceError("unknown dialog line \"" + word + "\"");
    }
  }

  static DWORD DialogStyle(const Token& t) {
    for (const StyleName& s : kDialogStyles) {
      if (!t.quoted && t.text == s.name) return s.value;
    }
    throw SourceError("unknown dialog style \"" + t.text + "\"");
  }

  Control ParseControl(const std::vector<Token>& t) {
    if (t.size() < 8) throw SourceError("control needs: [name] id kind \"text\" x y width height [styles]");
    Control c;
    c.id = ParseNumber(t[1], -1, 65535, "control id");
    bool known = false;
    for (const KindName& k : kKinds) {
      if (!t[2].quoted && t[2].text == k.name) {
        c.kind = k.kind;
        c.kindName = k.name;
        c.style = k.impliedStyle;
        known = true;
      }
    }
    if (!known) throw SourceError("unknown control kind \"" + t[2].text + "\"");
    c.text = Text(t, 3, "control text");
    c.x = ParseNumber(t[4], -32768, 32767, "control x");
    c.y = ParseNumber(t[5], -32768, 32767, "control y");
    c.cx = ParseNumber(t[6], 0, 32767, "control width");
    c.cy = ParseNumber(t[7], 0, 32767, "control height");
    bool hidden = false;
    for (std::size_t i = 8; i < t.size(); ++i) {
      const StyleName* found = nullptr;
      for (const StyleName& s : kControlStyles) {
        if (!t[i].quoted && t[i].text == s.name) found = &s;
      }
      if (found == nullptr) throw SourceError("unknown control style \"" + t[i].text + "\"");
      if (found->kind != 0 && found->kind != static_cast<int>(c.kind)) {
        throw SourceError("style \"" + t[i].text + "\" does not apply to a " + c.kindName);
      }
      if (std::string(found->name) == "hidden") hidden = true;
      c.style |= found->value;
    }
    c.style |= WS_CHILD;
    if (!hidden) c.style |= WS_VISIBLE;
    return c;
  }

  void BitmapLine(const std::string& word, const std::vector<Token>& t) {
    Bitmap& b = module_->bitmaps.back();
    if (word == "size") {
      ExpectCount(t, 3, "size");
      if (!b.bits.empty()) throw SourceError("size comes before the pixels");
      b.width = ParseNumber(t[1], 1, 4096, "bitmap width");
      b.height = ParseNumber(t[2], 1, 4096, "bitmap height");
      Allocate(&b);
    } else if (word == "bpp") {
      ExpectCount(t, 2, "bpp");
      if (!b.bits.empty()) throw SourceError("bpp comes before the pixels");
      b.bpp = ParseNumber(t[1], 1, 32, "bits per pixel");
      if (b.bpp != 1 && b.bpp != 4 && b.bpp != 8 && b.bpp != 16 && b.bpp != 24 && b.bpp != 32) {
        throw SourceError("bits per pixel must be 1, 4, 8, 16, 24 or 32");
      }
      Allocate(&b);
    } else if (word == "palette") {
      if (b.bpp == 0 || b.bpp > 8) throw SourceError("palette needs bpp 1, 4 or 8 first");
      for (std::size_t i = 1; i < t.size(); ++i) {
        if (b.palette.size() >= (1u << b.bpp)) throw SourceError("more palette entries than the depth holds");
        b.palette.push_back(ParseHex(t[i].text, 6, "palette entry"));
      }
    } else if (word == "fill") {
      NeedPixels(b);
      ExpectCount(t, 2, "fill");
      std::uint32_t colour = Colour(b, t[1]);
      for (long y = 0; y < b.height; ++y) {
        for (long x = 0; x < b.width; ++x) Put(&b, x, y, colour);
      }
    } else if (word == "rect") {
      NeedPixels(b);
      ExpectCount(t, 6, "rect");
      long x0 = ParseNumber(t[1], 0, b.width - 1, "rect x");
      long y0 = ParseNumber(t[2], 0, b.height - 1, "rect y");
      long w = ParseNumber(t[3], 1, b.width - x0, "rect width");
      long h = ParseNumber(t[4], 1, b.height - y0, "rect height");
      std::uint32_t colour = Colour(b, t[5]);
      for (long y = y0; y < y0 + h; ++y) {
        for (long x = x0; x < x0 + w; ++x) Put(&b, x, y, colour);
      }
    } else if (word == "row") {
      NeedPixels(b);
      ExpectCount(t, 3, "row");
      long y = ParseNumber(t[1], 0, b.height - 1, "row number");
      const std::string& hex = t[2].text;
      std::size_t per = DigitsPerPixel(b.bpp);
      if (t[2].quoted || hex.size() % per != 0 || hex.size() / per > static_cast<std::size_t>(b.width)) {
        throw SourceError("row: at most " + std::to_string(b.width) + " pixels of " + std::to_string(per) +
                          " hex digits each");
      }
      for (std::size_t x = 0; x < hex.size() / per; ++x) {
        std::uint32_t v = ParseHex(hex.substr(x * per, per), per, "row pixel");
        CheckColour(b, v);
        Put(&b, static_cast<long>(x), y, v);
      }
    } else {
      throw SourceError("unknown bitmap line \"" + word + "\"");
    }
  }

  static std::size_t DigitsPerPixel(long bpp) {
    if (bpp <= 4) return 1;
    if (bpp == 8) return 2;
    if (bpp == 16) return 4;
    return 6;  // RRGGBB
  }

  static void Allocate(Bitmap* b) {
    if (b->width > 0 && b->bpp > 0) {
      b->bits.assign(BitmapRowBytes(static_cast<int>(b->width), static_cast<int>(b->bpp)) *
                         static_cast<std::size_t>(b->height),
                     0);
    }
  }

  static void NeedPixels(const Bitmap& b) {
    if (b.bits.empty()) throw SourceError("size and bpp come before the pixels");
  }

  // Palette bitmaps take a decimal palette index; 16-bit bitmaps a 4-digit
  // hex word; 24- and 32-bit bitmaps RRGGBB in hex.
  static std::uint32_t Colour(const Bitmap& b, const Token& t) {
    std::uint32_t v = 0;
    if (b.bpp <= 8) {
      v = static_cast<std::uint32_t>(ParseNumber(t, 0, (1L << b.bpp) - 1, "palette index"));
    } else {
      v = ParseHex(t.text, DigitsPerPixel(b.bpp), "colour");
    }
    CheckColour(b, v);
    return v;
  }

  static void CheckColour(const Bitmap& b, std::uint32_t v) {
    if (b.bpp <= 8 && v >= b.palette.size()) {
      throw SourceError("palette index " + std::to_string(v) + " has no palette entry");
    }
  }

  static void Put(Bitmap* b, long x, long y, std::uint32_t v) {
    std::size_t row = BitmapRowBytes(static_cast<int>(b->width), static_cast<int>(b->bpp)) * static_cast<std::size_t>(y);
    std::uint8_t* p = b->bits.data() + row;
    std::size_t ux = static_cast<std::size_t>(x);
    switch (b->bpp) {
      case 1: {
        std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (ux % 8));
        p[ux / 8] = static_cast<std::uint8_t>(v ? (p[ux / 8] | bit) : (p[ux / 8] & ~bit));
        break;
      }
      case 4: {
        std::uint8_t& byte = p[ux / 2];
        byte = (ux % 2 == 0) ? static_cast<std::uint8_t>((byte & 0x0F) | (v << 4))
                             : static_cast<std::uint8_t>((byte & 0xF0) | v);
        break;
      }
      case 8: p[ux] = static_cast<std::uint8_t>(v); break;
      case 16:
        p[ux * 2] = static_cast<std::uint8_t>(v & 0xFF);
        p[ux * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
        break;
      default: {  // 24 and 32: stored blue, green, red (, unused)
        std::size_t n = static_cast<std::size_t>(b->bpp / 8);
        p[ux * n] = static_cast<std::uint8_t>(v & 0xFF);
        p[ux * n + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        p[ux * n + 2] = static_cast<std::uint8_t>((v >> 16) & 0xFF);
        break;
      }
    }
  }

  void VersionLine(const std::string& word, const std::vector<Token>& t) {
    Version& v = module_->version;
    if (word == "fileversion" || word == "productversion") {
      WORD* dst = word == "fileversion" ? v.fileVersion : v.productVersion;
      // "1.0.0.1" or "1 0 0 1"
      std::vector<Token> parts;
      if (t.size() == 2) {
        std::stringstream ss(t[1].text);
        std::string part;
        while (std::getline(ss, part, '.')) parts.push_back(Token{part, false});
      } else {
        parts.assign(t.begin() + 1, t.end());
      }
      if (parts.size() != 4) throw SourceError(word + " needs four numbers, as 1.0.0.1");
      for (int i = 0; i < 4; ++i) dst[i] = static_cast<WORD>(ParseNumber(parts[static_cast<std::size_t>(i)], 0, 65535, "version number"));
    } else if (word == "value") {
      ExpectCount(t, 3, "value");
      if (t[1].quoted) throw SourceError("value: a plain name is needed");
      v.values.emplace_back(t[1].text, Text(t, 2, "value text"));
    } else {
      throw SourceError("unknown version line \"" + word + "\"");
    }
  }

  Module* module_;
  int line_ = 0;
  Block block_ = Block::None;
  bool sawSize_ = false;
};

// ---- Generator ---------------------------------------------------------------

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string Generate(const Module& m, const std::string& sourceName) {
  std::ostringstream o;
  o << "// Generated by ovl_rescomp from " << sourceName << ". Do not edit.\n"
    << "#include \"platform/resources.h\"\n\n"
    << "namespace {\n\n";
  if (!m.strings.empty()) {
    o << "const ResString kStrings[] = {\n";
    for (const auto& [id, text] : m.strings) o << "    {" << id << "u, " << Quote(text) << "},\n";
    o << "};\n\n";
  }
  for (const Dialog& d : m.dialogs) {
    if (d.controls.empty()) continue;
    o << "const ResControl kDialog" << d.id << "Controls[] = {\n";
    for (const Control& c : d.controls) {
      o << "    {" << c.id << ", ControlKind::" << KindEnumerator(c.kind) << ", " << Quote(c.text) << ", " << c.x
        << ", " << c.y << ", " << c.cx << ", " << c.cy << ", 0x" << std::hex << c.style << std::dec << "u, "
        << (c.name.empty() ? "nullptr" : Quote(c.name)) << "},\n";
    }
    o << "};\n\n";
  }
  if (!m.dialogs.empty()) {
    o << "const ResDialog kDialogs[] = {\n";
    for (const Dialog& d : m.dialogs) {
      o << "    {" << d.id << "u, " << Quote(d.caption) << ", " << d.cx << ", " << d.cy << ", " << d.pointSize << ", "
        << Quote(d.font) << ", 0x" << std::hex << d.style << std::dec << "u, ";
      if (d.controls.empty()) {
        o << "nullptr, 0u},\n";
      } else {
        o << "kDialog" << d.id << "Controls, " << d.controls.size() << "u},\n";
      }
    }
    o << "};\n\n";
  }
  for (const Bitmap& b : m.bitmaps) {
    if (!b.palette.empty()) {
      o << "const std::uint32_t kBitmap" << b.id << "Palette[] = {";
      for (std::size_t i = 0; i < b.palette.size(); ++i) {
        o << (i % 8 == 0 ? "\n    " : " ") << "0x" << std::hex << b.palette[i] << std::dec << "u,";
      }
      o << "\n};\n\n";
    }
    o << "const BYTE kBitmap" << b.id << "Bits[] = {";
    for (std::size_t i = 0; i < b.bits.size(); ++i) {
      o << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(b.bits[i]) << ",";
    }
    o << "\n};\n\n";
  }
  if (!m.bitmaps.empty()) {
    o << "const ResBitmap kBitmaps[] = {\n";
    for (const Bitmap& b : m.bitmaps) {
      o << "    {" << b.id << "u, " << b.width << ", " << b.height << ", " << b.bpp << ", ";
      if (b.palette.empty()) {
        o << "nullptr, 0u, ";
      } else {
        o << "kBitmap" << b.id << "Palette, " << b.palette.size() << "u, ";
      }
      o << "kBitmap" << b.id << "Bits, " << b.bits.size() << "u},\n";
    }
    o << "};\n\n";
  }
  if (m.hasVersion) {
    const Version& v = m.version;
    if (!v.values.empty()) {
      o << "const ResVersionValue kVersionValues[] = {\n";
      for (const auto& [name, value] : v.values) o << "    {" << Quote(name) << ", " << Quote(value) << "},\n";
      o << "};\n\n";
    }
    o << "const ResVersion kVersion = {{" << v.fileVersion[0] << ", " << v.fileVersion[1] << ", " << v.fileVersion[2]
      << ", " << v.fileVersion[3] << "}, {" << v.productVersion[0] << ", " << v.productVersion[1] << ", "
      << v.productVersion[2] << ", " << v.productVersion[3] << "}, "
      << (v.values.empty() ? "nullptr" : "kVersionValues") << ", " << v.values.size() << "u};\n\n";
  }
  o << "}  // namespace\n\n"
    << "extern \"C\" __attribute__((visibility(\"default\"))) const ResourceTable " << kResourceTableExport << " = {\n"
    << "    kResourceTableMagic, kResourceTableVersion, " << Quote(m.name) << ",\n"
    << "    " << (m.strings.empty() ? "nullptr" : "kStrings") << ", " << m.strings.size() << "u,\n"
    << "    " << (m.dialogs.empty() ? "nullptr" : "kDialogs") << ", " << m.dialogs.size() << "u,\n"
    << "    " << (m.bitmaps.empty() ? "nullptr" : "kBitmaps") << ", " << m.bitmaps.size() << "u,\n"
    << "    " << (m.hasVersion ? "&kVersion" : "nullptr") << "};\n";
  return o.str();
}

// The header of the source's names: one constant per name, grouped by kind,
// in source order. Control ids are int (the dialog calls take int), the
// others unsigned (resource numbers).
std::string GenerateIds(const Module& m, const std::string& sourceName) {
  std::ostringstream o;
  o << "// Generated by ovl_rescomp from " << sourceName << ". Do not edit.\n"
    << "// The named resource ids of module " << Quote(m.name) << ".\n"
    << "#pragma once\n";
  const std::pair<IdKind, const char*> sections[] = {{IdKind::String, "Strings"},
                                                      {IdKind::Dialog, "Dialog templates"},
                                                      {IdKind::Control, "Dialog controls"},
                                                      {IdKind::Bitmap, "Bitmaps"}};
  for (const auto& [kind, title] : sections) {
    bool first = true;
    for (const NamedId& n : m.names) {
      if (n.kind != kind) continue;
      if (first) o << "\n// " << title << "\n";
      first = false;
      o << "constexpr " << (kind == IdKind::Control ? "int " : "unsigned ") << n.name << " = " << n.id << ";\n";
    }
  }
  return o.str();
}

}  // namespace

bool CompileResourceSource(const std::string& text, const std::string& sourceName, std::string* code,
                           std::string* ids, std::string* error) {
  code->clear();
  if (ids != nullptr) ids->clear();
  std::istringstream in(text);
  Module module;
  Parser parser(&module);
  std::string line;
  int lineNumber = 0;
  try {
    while (std::getline(in, line)) {
      ++lineNumber;
      parser.Line(line, lineNumber);
    }
    ++lineNumber;
    parser.Finish();
  } catch (const SourceError& e) {
    *error = sourceName + ":" + std::to_string(lineNumber) + ": " + e.what();
    return false;
  }
  *code = Generate(module, sourceName);
  if (ids != nullptr) *ids = GenerateIds(module, sourceName);
  return true;
}

bool CompileResourceSource(const std::string& text, const std::string& sourceName, std::string* code,
                           std::string* error) {
  return CompileResourceSource(text, sourceName, code, nullptr, error);
}
