#include "json_text.h"

#include <vector>

#include "message_value.h"

using nlohmann::json;

namespace {

// Parses |text| once more, following where the parser stands, to find the
// place of the value a number overflow stopped it at.
std::string PlaceOfOverflow(const std::string& text) {
  struct Level {
    bool array;
    std::size_t index;
    std::string key;
  };
  std::vector<Level> levels;
  auto advance = [&levels] {
    if (!levels.empty() && levels.back().array) ++levels.back().index;
  };
  const json::parser_callback_t follow = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        levels.push_back({false, 0, {}});
        break;
      case json::parse_event_t::array_start:
        levels.push_back({true, 0, {}});
        break;
      case json::parse_event_t::key:
        if (!levels.empty() && parsed.is_string()) levels.back().key = parsed.get<std::string>();
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!levels.empty()) levels.pop_back();
        advance();
        break;
      case json::parse_event_t::value:
        advance();
        break;
    }
    // Kept: the parser tells of the end of a container only while it keeps it.
    return true;
  };
  try {
    const json parsed = json::parse(text, follow);
    (void)parsed;
  } catch (const json::exception&) {
  }
  std::string place;
  for (const Level& l : levels) {
    if (l.array) {
      place += "[" + std::to_string(l.index) + "]";
    } else {
      place += (place.empty() ? "" : ".") + MessageValue(l.key);
    }
  }
  return place;
}

}  // namespace

bool ParseJsonText(const std::string& text, json* doc, JsonTextFault* fault) {
  try {
    *doc = json::parse(text);
    return true;
  } catch (const json::parse_error& e) {
    fault->syntax = true;
    fault->place.clear();
    fault->what = MessageValue(e.what());
  } catch (const json::out_of_range& e) {
    // The parser's only range fault: a number that no double holds. Its
    // text is "... number overflow parsing 'TOKEN'".
    const std::string message = e.what();
    const std::size_t open = message.find('\'');
    const std::string token =
        open != std::string::npos && message.size() > open + 1 && message.back() == '\''
            ? message.substr(open + 1, message.size() - open - 2)
            : std::string();
    fault->syntax = false;
    fault->place = PlaceOfOverflow(text);
    fault->what = "the number " + MessageValue(token) + " is beyond the range of a number";
  }
  *doc = json();
  return false;
}
