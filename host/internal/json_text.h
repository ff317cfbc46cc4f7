// Reading a JSON document that a user wrote or another program made (a scene
// script, a scene file): a syntax error and a number beyond the range of a
// double ("1e400") both refuse the text, the second with the place of the
// value, as the readers of those files name the places of their own faults.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

// Why a text is not a JSON document.
struct JsonTextFault {
  // True for a syntax error: |what| is then the JSON library's description,
  // which names the line and column. False for a number out of range:
  // |place| is the value's path of keys and indices ("objects[0].size[1]",
  // empty for the whole document) and |what| says what is wrong with it.
  bool syntax = true;
  std::string place;
  std::string what;
};

// Parses |text| into |doc|; false, with |fault| filled in, when it is not one
// JSON document.
bool ParseJsonText(const std::string& text, nlohmann::json* doc, JsonTextFault* fault);
