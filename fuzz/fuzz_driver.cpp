// The regression driver of a fuzz target in the normal build: runs the
// target's entry point once over every file of the folders named on the
// command line (its seed corpus and its fixtures), without mutation, so every
// input that once found a fault keeps being tried. A folder that does not
// exist counts as empty; no input at all is a failure, since then nothing
// was tested. A fault aborts the program, and CTest names the input from
// the line printed before it.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

std::vector<std::string> RegularFiles(const std::string& dir) {
  std::vector<std::string> files;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string path = dir + "/" + e->d_name;
      struct stat st;
      if (e->d_name[0] != '.' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(path);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* out) {
  out->clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::uint8_t buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + n);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  int inputs = 0;
  std::vector<std::uint8_t> bytes;
  for (int i = 1; i < argc; ++i) {
    for (const std::string& path : RegularFiles(argv[i])) {
      if (!ReadWholeFile(path, &bytes)) {
        std::fprintf(stderr, "%s: cannot read\n", path.c_str());
        return 1;
      }
      std::fprintf(stderr, "input %s (%zu bytes)\n", path.c_str(), bytes.size());
      const auto start = std::chrono::steady_clock::now();
      // A copy of exactly the file's size, so a read past its end is seen by
      // AddressSanitizer in a sanitised build.
      std::vector<std::uint8_t> exact(bytes);
      LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (seconds > 1.0) std::fprintf(stderr, "  took %.1f s\n", seconds);
      ++inputs;
    }
  }
  if (inputs == 0) {
    std::fprintf(stderr, "no input found in the folders given\n");
    return 1;
  }
  std::printf("%d inputs, no fault\n", inputs);
  return 0;
}
