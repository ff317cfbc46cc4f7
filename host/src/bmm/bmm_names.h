// Inner helpers of the image services: extension handling and the host's
// built-in I/O classes.
#pragma once

#include <string>

class ClassDesc;

namespace bmm {

// At most this many extensions of one plug-in are looked at.
constexpr int kMaxExtensions = 64;

// The extension of a file name in lower case, without the dot: the text after
// the last dot of the last path element; "" when there is none.
std::string ExtensionOf(const char* name);

// An extension as a plug-in names it ("PNG", ".png") in the registry's form
// ("png"); "" for null.
std::string NormalizeExtension(const char* ext);

// The descriptor of the host's own PNG reader and writer.
ClassDesc* PngIOClassDesc();

}  // namespace bmm
