// "join": frames written by renders (shards, for instance) joined into one
// video, in the order given.
#include <unistd.h>

#include <chrono>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "host_session.h"
#include "jpeg_datastream.h"
#include "platform/file_io.h"
#include "png_codec.h"
#include "render_output.h"
#include "video_output.h"

namespace fs = std::filesystem;

namespace {

// A frame rate as a fraction, so that rates such as 30000/1001 stay exact; a default-made one is
// the 30 frames a second used without --fps.
struct Rate {
  int num = 30, den = 1;
};

// "N" or "N/D" frames a second, at most 1000.
Rate ParseRate(const std::string& text) {
  Rate rate;
  const std::size_t slash = text.find('/');
  // With no slash |slash| is npos and substr(0, npos) is the whole text, so "25" gives 25/1;
  // "30000/1001" gives its two halves.
  rate.num = ParseIntOption("--fps", text.substr(0, slash), 1, 1000000);
  rate.den = slash == std::string::npos ? 1 : ParseIntOption("--fps", text.substr(slash + 1), 1, 1000000);
  // Compares without dividing, so that fractions count: 1001/1 fails, 2000/2 is just allowed. The
  // 64-bit factor keeps the product from overflowing.
  if (rate.num > 1000LL * rate.den) throw UsageError("option '--fps' takes at most 1000 frames a second, not '" + text + "'");
  return rate;
}

enum class FrameFile { kPng, kJpeg };

// The kind of frame |path| is, by its extension: PNG, or a JPEG datastream
// (.jpg, .jpeg, and the .ovl frames ovl.bmi writes).
FrameFile FrameFileOf(const std::string& path) {
  OutputKind kind;
  std::string problem;
  if (!OutputKindOf(path, &kind, &problem) || IsVideoOutput(kind))
    throw UsageError("frame '" + path + "': expected a .png, .jpg, .jpeg or .ovl frame");
  return kind == OutputKind::kPng ? FrameFile::kPng : FrameFile::kJpeg;
}

// The frame's size from its header; throws UsageError naming the file.
void FrameSize(const std::string& path, int* width, int* height) {
  if (!fs::is_regular_file(path)) throw UsageError("frame '" + path + "' does not exist");
  std::string error;
  if (FrameFileOf(path) == FrameFile::kPng) {
    PngInfo info;
    if (!ReadPngInfo(path.c_str(), &info, &error)) throw UsageError("frame '" + path + "': " + error);
    *width = static_cast<int>(info.width);
    *height = static_cast<int>(info.height);
    return;
  }
  std::int64_t size = 0;
  std::FILE* f = ReadStreamOf(OpenRegularFile(path.c_str(), &size));
  if (f == nullptr) throw UsageError("frame '" + path + "': cannot be opened");
  // A negative size is raised to 0 first, since the cast would turn it into a huge unsigned one.
  const JpegScan scan = ScanJpegDatastream(f, static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0)));
  std::fclose(f);
  if (!scan.ok) throw UsageError("frame '" + path + "': not a JPEG datastream (" + scan.error + ")");
  // ReadFrame expands whatever does not have three components as grey, so a four-component frame
  // has to be refused here.
  if (scan.components != 1 && scan.components != 3)
    throw UsageError("frame '" + path + "': a JPEG frame of " + std::to_string(scan.components) + " components");
  *width = scan.width;
  *height = scan.height;
}

// Reads one frame as RGB; a PNG's alpha is taken as cover over black.
bool ReadFrame(const std::string& path, std::vector<std::uint8_t>* rgb, std::string* error) {
  if (FrameFileOf(path) == FrameFile::kPng) {
    PngImage png;
    if (!ReadPngFile(path.c_str(), &png, error)) return false;
    // The width is widened before multiplying, so the byte count is worked out in std::size_t.
    rgb->resize(static_cast<std::size_t>(png.width) * png.height * 3);
    for (std::size_t p = 0; p < static_cast<std::size_t>(png.width) * png.height; ++p) {
      const std::uint8_t* in = &png.rgba[p * 4];
      // Adding 127 before the division rounds to the nearest value: 200 at alpha 128 is 25727 /
      // 255 = 100, at alpha 255 it stays 200 and at alpha 0 it becomes 0.
      for (int c = 0; c < 3; ++c) (*rgb)[p * 3 + c] = static_cast<std::uint8_t>((in[c] * in[3] + 127) / 255);
    }
    return true;
  }
  std::FILE* f = OpenRegularFileForReading(path.c_str());
  if (f == nullptr) {
    *error = path + ": cannot be opened";
    return false;
  }
  DecodedImage image;
  const bool ok = DecodeJpegAt(f, &image, error);
  std::fclose(f);
  if (!ok) {
    *error = path + ": " + *error;
    return false;
  }
  if (image.components == 3) {
    *rgb = std::move(image.pixels);
  } else {
    rgb->resize(image.pixels.size() * 3);
    for (std::size_t p = 0; p < image.pixels.size(); ++p) (*rgb)[p * 3] = (*rgb)[p * 3 + 1] = (*rgb)[p * 3 + 2] = image.pixels[p];
  }
  return true;
}

// Reads only headers, so a bad name, size or folder anywhere in the list is refused before a frame
// is encoded. Nothing is kept: RunJoin parses the rate and the first size again.
void CheckJoin(const ParsedArgs& args) {
  const std::string* out = args.Value("-o");
  if (out == nullptr) throw UsageError("'join' needs -o VIDEO (.mp4 or .webm)");
  if (const std::string* fps = args.Value("--fps")) ParseRate(*fps);
  int width = 0, height = 0;
  for (const std::string& frame : args.operands) {
    int w = 0, h = 0;
    FrameSize(frame, &w, &h);
    // A width of 0 means no frame was measured yet; the first one sets the size the others must
    // match.
    if (width == 0) {
      width = w;
      height = h;
    } else if (w != width || h != height) {
      throw UsageError("frame '" + frame + "' is " + std::to_string(w) + "x" + std::to_string(h) + ", the first is " +
                       std::to_string(width) + "x" + std::to_string(height));
    }
    std::error_code ec;
    // Compares the files, not the spelling, so "a.png" and "./a.png" match. With |ec| an output
    // that does not exist yet gives false instead of an exception.
    if (fs::equivalent(frame, *out, ec)) throw UsageError("-o '" + *out + "' is one of the frames");
  }
  if (!IsVideoOutputName(*out)) throw UsageError("-o '" + *out + "': expected a video name ending in .mp4 or .webm");
  CheckRenderOutput("-o", *out, width, height);
  // A bare "out.mp4" has an empty parent path; made absolute first, it gives the current folder.
  const fs::path folder = fs::absolute(fs::path(*out)).parent_path();
  if (!fs::is_directory(folder) || ::access(folder.c_str(), W_OK | X_OK) != 0)
    throw UsageError("-o '" + *out + "': the folder cannot be written");
}

int RunJoin(const ParsedArgs& args, HostSession&) {
  const auto start = std::chrono::steady_clock::now();
  // CheckJoin has already thrown when -o is absent, so the pointer is not tested again.
  const std::string& out = *args.Value("-o");
  const Rate rate = args.Value("--fps") != nullptr ? ParseRate(*args.Value("--fps")) : Rate{};
  int width = 0, height = 0;
  FrameSize(args.operands[0], &width, &height);
  VideoWriter video;
  std::string error;
  // From here on |ok| carries the first failure: the later steps are skipped and |error| keeps
  // that step's reason.
  bool ok = video.Open(out, width, height, rate.num, rate.den, &error);
  const std::string codec = video.CodecName();
  std::vector<std::uint8_t> rgb;
  for (std::size_t i = 0; ok && i < args.operands.size(); ++i) {
    ok = ReadFrame(args.operands[i], &rgb, &error);
    // AddFrame is given only a pointer, so a file replaced since CheckJoin by a smaller one must
    // be caught here, before its buffer is read past the end.
    if (ok && rgb.size() != static_cast<std::size_t>(width) * height * 3) {
      error = args.operands[i] + ": not the size of the first frame any more";
      ok = false;
    }
    ok = ok && video.AddFrame(rgb.data(), &error);
  }
  ok = ok && video.Finish(&error);
  if (!ok) {
    video.Abandon();
    std::fprintf(stderr, "minihost: join: %s\n", error.c_str());
    return kExitFailed;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "joined %zu frame%s into %s (%s, %dx%d, %g frames/s) in %.2f s\n", args.operands.size(),
               args.operands.size() == 1 ? "" : "s", out.c_str(), codec.c_str(), width, height,
               static_cast<double>(rate.num) / rate.den, seconds);
  return kExitOk;
}

}  // namespace

const std::vector<Command>& JoinCommands() {
  // Built on the first call and kept for the whole run, because callers hold pointers to its
  // elements.
  static const std::vector<Command> commands = {
      {{"join", "FRAMES...", 1, 1000000, "join rendered frames into one video",
        "Encodes the frames (.png, .jpg, .jpeg or the .ovl frames ovl.bmi writes, all of one size) in the order "
        "given into one video: .mp4 holds H.264 in yuv420p, .webm VP9. The video is written under a temporary name "
        "beside VIDEO and takes its name only when it is complete.",
        {{"-o", "VIDEO", "the video to write (.mp4 or .webm)"},
         {"--fps", "RATE", "frames a second: N or N/D (30 by default)"}}},
       CheckJoin,
       RunJoin},
  };
  return commands;
}
