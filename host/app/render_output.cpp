/*
 * Maps an output name to the kind of file a render writes, and turns an unsuitable choice into a
 * message. OutputKindOf is the one table of extensions; the other checks build on it and return an
 * empty string when they find nothing, and CheckRenderOutput turns such a text into a UsageError.
 */
#include "render_output.h"

#include <cctype>
#include <filesystem>

#include "bitmap.h"
#include "cli.h"

namespace {

// The dot stays in the result and just the last extension counts: "shot.v2.PNG" gives ".png",
// "shot" gives "". The cast matters because tolower is undefined for negative char values.
std::string LowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

// On failure |kind| is left unset, so a caller must test the result before reading it.
bool OutputKindOf(const std::string& path, OutputKind* kind, std::string* problem) {
  static const struct {
    const char* ext;
    OutputKind kind;
  } kKinds[] = {{".png", OutputKind::kPng}, {".jpg", OutputKind::kJpeg}, {".jpeg", OutputKind::kJpeg},
                {".ovl", OutputKind::kOvl}, {".mp4", OutputKind::kMp4},  {".webm", OutputKind::kWebm}};
  const std::string ext = LowerExtension(path);
  for (const auto& k : kKinds) {
    if (ext == k.ext) {
      *kind = k.kind;
      return true;
    }
  }
  *problem = "expected a name ending in .png, .jpg, .jpeg, .ovl (frames), .mp4 or .webm (a video), not " +
             (ext.empty() ? std::string("one without an extension") : "'" + ext + "'");
  return false;
}

bool IsVideoOutputName(const std::string& path) {
  OutputKind kind;
  std::string problem;
  return OutputKindOf(path, &kind, &problem) && IsVideoOutput(kind);
}

std::string RenderOutputProblem(const std::string& path, int width, int height) {
  OutputKind kind;
  std::string problem;
  if (!OutputKindOf(path, &kind, &problem)) return problem;
  // 1921x1080 is refused for .mp4 but passes for .webm.
  if (kind == OutputKind::kMp4 && (width % 2 != 0 || height % 2 != 0)) {
    return "H.264 video in yuv420p needs an even width and height, not " + std::to_string(width) + "x" +
           std::to_string(height);
  }
  return {};
}

std::string TransparentOutputProblem(const std::string& path) {
  OutputKind kind;
  std::string problem;
  // An unknown extension gives an empty result here, since RenderOutputProblem is what reports it.
  if (!OutputKindOf(path, &kind, &problem) || kind == OutputKind::kPng) return {};
  return "a transparent background needs PNG frames (.png): " +
         std::string(IsVideoOutput(kind) ? "the video" : "JPEG") + " has no alpha channel";
}

void CheckRenderOutput(const std::string& what, const std::string& path, int width, int height) {
  const std::string problem = RenderOutputProblem(path, width, height);
  if (!problem.empty()) throw UsageError(what + " '" + path + "': " + problem);
}

void AddJpegFrameWriter() {
  TheManager->AddWriteAlias("jpg", "ovl");
  TheManager->AddWriteAlias("jpeg", "ovl");
}
