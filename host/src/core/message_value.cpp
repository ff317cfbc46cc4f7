/*
 * Turns arbitrary bytes into short, one-line text for messages. MessageValue escapes control
 * characters and cuts long input at about kMessageValueBytes of output, adding the full byte
 * count. MessageAbout builds "value: text" on top of it, dropping copies of that prefix the text
 * already carries and showing later mentions of the value in the same form.
 */
#include "message_value.h"

#include <cstdio>

namespace {

// How |c| is written in a message.
void Append(std::string& out, unsigned char c) {
  if (c == '\n') {
    out += "\\n";
  } else if (c == '\r') {
    out += "\\r";
  } else if (c == '\t') {
    out += "\\t";
  } else if (c < 0x20 || c == 0x7F) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
    out += escaped;
  } else {
    out += static_cast<char>(c);
  }
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string MessageValue(std::string_view value) {
  std::string out;
  std::size_t i = 0;
  for (; i < value.size() && out.size() < kMessageValueBytes; ++i) Append(out, static_cast<unsigned char>(value[i]));
  if (i == value.size()) return out;
  // Cut in front of the UTF-8 character the limit fell inside (at most the
  // three bytes a character continues with).
  std::size_t cut = i;
  for (int k = 0; k < 3 && cut > 0 && IsContinuation(value[cut]); ++k) --cut;
  // Still on a continuation byte after three steps back: the input is not UTF-8 here, so the plain
  // byte limit stands.
  if (IsContinuation(value[cut])) cut = i;
  out.clear();
  for (std::size_t k = 0; k < cut; ++k) Append(out, static_cast<unsigned char>(value[k]));
  return out + "... (" + std::to_string(value.size()) + " bytes)";
}

std::string MessageAbout(std::string_view value, std::string_view text) {
  const std::string shown = MessageValue(value);
  if (!value.empty()) {
    while (text.size() >= value.size() + 2 && text.substr(0, value.size()) == value &&
           text.substr(value.size(), 2) == ": ")
      text.remove_prefix(value.size() + 2);
  }
  std::string rest(text);
  if (shown != value && !value.empty()) {
    // The search resumes behind the inserted text, so a shown form that contains the value is not
    // replaced again.
    for (std::size_t at = rest.find(value); at != std::string::npos; at = rest.find(value, at + shown.size()))
      rest.replace(at, value.size(), shown);
  }
  return shown + ": " + rest;
}
