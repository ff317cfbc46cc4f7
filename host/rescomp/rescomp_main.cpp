// ovl_rescomp: the resource compiler's command line. Reads a module's resource
// source and writes the C++ file that defines its resource table and, when
// asked, the header of the names it gives its ids.
//
//   ovl_rescomp <source.res> <output.cpp> [<ids.h>]
//
// Errors name the source line and what is wrong with it; nothing is written
// then, so a broken source never yields a half table.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "rescomp.h"

namespace {

// Writes |text| beside |path|, to be renamed into place, so a build never
// compiles half a file. False with a message on standard error.
bool WriteBeside(const std::string& path, const std::string& text, std::string* partial) {
  *partial = path + ".partial";
  std::ofstream out(*partial, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) {
    std::fprintf(stderr, "%s: cannot write\n", partial->c_str());
    std::remove(partial->c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: ovl_rescomp <source.res> <output.cpp> [<ids.h>]\n");
    return 2;
  }
  const std::string source = argv[1];
  const std::string output = argv[2];
  const std::string idsOutput = argc == 4 ? argv[3] : "";
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot open the resource source\n", source.c_str());
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string code, ids, error;
  if (!CompileResourceSource(text.str(), source, &code, idsOutput.empty() ? nullptr : &ids, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // Both files are written in full before either replaces its old self.
  std::vector<std::pair<std::string, std::string>> files = {{output, code}};
  if (!idsOutput.empty()) files.emplace_back(idsOutput, ids);
  std::vector<std::string> partials;
  for (const auto& [path, contents] : files) {
    std::string partial;
    if (!WriteBeside(path, contents, &partial)) {
      for (const std::string& p : partials) std::remove(p.c_str());
      return 1;
    }
    partials.push_back(partial);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (std::rename(partials[i].c_str(), files[i].first.c_str()) != 0) {
      std::fprintf(stderr, "%s: cannot replace\n", files[i].first.c_str());
      for (std::size_t j = i; j < partials.size(); ++j) std::remove(partials[j].c_str());
      return 1;
    }
  }
  return 0;
}
