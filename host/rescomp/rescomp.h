// The resource compiler as a call: what ovl_rescomp does between reading the
// source and writing the generated files.
#pragma once

#include <string>

// Compiles the resource source |text| into the C++ file that defines the
// module's resource table (|code|) and, when |ids| is given, the header of
// the names the source gives its ids, naming |sourceName| in the generated
// files' comments. On the first mistake answers false, leaves |code| (and
// |ids|) empty and sets |error| to "<sourceName>:<line>: <what is wrong>";
// nothing is half done. Any bytes are accepted as |text|; none makes the
// call fail otherwise.
bool CompileResourceSource(const std::string& text, const std::string& sourceName, std::string* code,
                           std::string* ids, std::string* error);
bool CompileResourceSource(const std::string& text, const std::string& sourceName, std::string* code,
                           std::string* error);
