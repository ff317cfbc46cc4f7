// Helpers of the minihost end-to-end tests: running the built programs,
// making small JPEG datastreams and OVL files, reading PNG and PPM results.
#pragma once

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ovltest/jpeg_encode.h"
#include "ovltest/files.h"

namespace minihost_test {

namespace fs = std::filesystem;
using ovltest::Bytes;
using ovltest::ReadBytes;

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names of the files in |folder|, sorted.
inline std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The lines of |text|, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A fresh folder per test, removed afterwards.
class TempDir : public ovltest::TempDir {
 public:
  TempDir() : ovltest::TempDir("minihost_") {}
};

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

inline std::string ShellQuote(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

// Runs |program| (a path) with |args|, capturing both output streams in
// files of |dir|.
inline RunResult RunProgram(const TempDir& dir, const std::string& program,
                            const std::vector<std::string>& args) {
  std::string command = ShellQuote(program);
  for (const std::string& a : args) command += " " + ShellQuote(a);
  const std::string out = dir / "run.out";
  const std::string err = dir / "run.err";
  command += " >" + ShellQuote(out) + " 2>" + ShellQuote(err) + " </dev/null";
  const int status = std::system(command.c_str());
  RunResult r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadText(out);
  r.err = ReadText(err);
  return r;
}

inline std::string BinPath(const char* name) { return std::string(OVL_BIN_DIR) + "/" + name; }

// A JPEG datastream of |width| x |height| pixels of |components| samples
// (1 grey, 3 RGB, 4 CMYK as stored, 2 an unnamed two-channel space), each
// pixel the same |sample| values.
inline Bytes EncodeSolidJpeg(int width, int height, int components, const std::vector<int>& sample,
                             int quality = 95) {
  const J_COLOR_SPACE space = components == 1   ? JCS_GRAYSCALE
                              : components == 3 ? JCS_RGB
                              : components == 4 ? JCS_CMYK
                                                : JCS_UNKNOWN;
  Bytes pixels(static_cast<std::size_t>(width) * height * components);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(sample[i % components]);
  return ovltest::Encode(pixels, width, height, components, space, quality, ovltest::JpegStorage::kInputSpace);
}

// An 8-bit image read from a file: width * height pixels of |channels| bytes.
struct Image {
  int width = 0;
  int height = 0;
  int channels = 0;
  Bytes pixels;
  const std::uint8_t* At(int x, int y) const {
    return &pixels[(static_cast<std::size_t>(y) * width + x) * channels];
  }
};

// Reads a binary PPM (P6, maxval 255), as djpeg writes it.
inline bool ReadPpm(const std::string& path, Image* image) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> image->width >> image->height >> maxval;
  in.get();
  if (!in || magic != "P6" || maxval != 255) return false;
  image->channels = 3;
  image->pixels.resize(static_cast<std::size_t>(image->width) * image->height * 3);
  in.read(reinterpret_cast<char*>(image->pixels.data()), static_cast<std::streamsize>(image->pixels.size()));
  return static_cast<bool>(in);
}

}  // namespace minihost_test
