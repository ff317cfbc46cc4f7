// The text codecs of scene files: base64 for application data and byte
// fields, and the two forms a text takes in JSON.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace scenefile {

// The standard base64 alphabet with '=' padding.
std::string Base64(const unsigned char* p, std::size_t n);

// Decodes |s| into |out|; false for anything but complete, padded base64.
bool Unbase64(const std::string& s, std::vector<unsigned char>& out);

// Texts are 8-bit; JSON texts must be UTF-8. A text that is not valid UTF-8
// (a Latin-1 file name, say) is stored as {"base64": ...} instead.
nlohmann::json TextJson(const std::string& s);

// The text of a value written by TextJson; false when it is neither form.
bool JsonText(const nlohmann::json& v, std::string& out);

}  // namespace scenefile
