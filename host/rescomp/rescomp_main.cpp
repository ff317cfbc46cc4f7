// ovl_rescomp: the resource compiler's command line. Reads a module's resource
// source and writes the C++ file that defines its resource table.
//
//   ovl_rescomp <source.res> <output.cpp>
//
// Errors name the source line and what is wrong with it; nothing is written
// then, so a broken source never yields a half table.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "rescomp.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ovl_rescomp <source.res> <output.cpp>\n");
    return 2;
  }
  const std::string source = argv[1];
  const std::string output = argv[2];
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot open the resource source\n", source.c_str());
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string code, error;
  if (!CompileResourceSource(text.str(), source, &code, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // Write beside the output and rename, so a build never compiles half a file.
  const std::string partial = output + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << code;
    if (!out.flush()) {
      std::fprintf(stderr, "%s: cannot write\n", partial.c_str());
      return 1;
    }
  }
  if (std::rename(partial.c_str(), output.c_str()) != 0) {
    std::fprintf(stderr, "%s: cannot replace\n", output.c_str());
    std::remove(partial.c_str());
    return 1;
  }
  return 0;
}
