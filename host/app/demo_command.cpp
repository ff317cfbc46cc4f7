// "demo": the project's main job. On first use it makes sample subjects in
// the host's own directory, then writes a scene script (a ground, a light
// that casts shadows, figures of different subjects placed and turned around
// a square, some with Fix Jitter and one with Cast Reflections, a camera that
// orbits once over 36 frames), performs it as a user would, saves the scene,
// renders the saved scene's frames (in worker processes) with a video of
// them and a contact sheet, and draws the top viewport.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "host_session.h"
#include "inode.h"
#include "interface.h"
#include "ovl_writer.h"
#include "png_codec.h"
#include "sample_subjects.h"
#include "message_value.h"
#include "render_jobs.h"
#include "scene_render.h"
#include "scene_script.h"
#include "viewport_picture.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kSampleFolder = "samples";
constexpr int kDemoFrames = 36;

std::string OutputFolder(const ParsedArgs& args) {
  const std::string* o = args.Value("-o");
  return fs::absolute(o != nullptr ? fs::path(*o) : fs::path("demo-out")).lexically_normal().string();
}

// The sample subjects in |folder|, made with the tools' generator when one
// is missing (files already there are kept).
void EnsureSamples(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec)) throw UsageError("cannot make the sample folder '" + MessageValue(folder.string()) + "'");
  const auto& subjects = SampleSubjects();
  for (std::size_t s = 0; s < subjects.size(); ++s) {
    const fs::path path = folder / (std::string(subjects[s].fileStem) + ".ovl");
    if (fs::exists(path, ec)) continue;
    std::printf("making the sample subject %s \"%s\" in %s\n", subjects[s].contentType, subjects[s].name,
                path.string().c_str());
    OvlContent content;
    std::string error;
    if (!MakeSampleContent(static_cast<int>(s), SampleOptions{}, &content, &error) ||
        !WriteOvlFile(path.string().c_str(), content, false, nullptr, &error)) {
      throw std::runtime_error(MessageAbout(path.string(), error));
    }
  }
}

json Point(double x, double y, double z) { return json::array({x, y, z}); }

// The demo's scene script: subjects stand around a square, each turned a
// different way, in a scene 1 unit a metre.
json DemoScript(const std::string& samples) {
  json figures = json::array();
  struct Placement {
    const char* category;
    const char* entry;
    double x, y, towardsX, towardsY;
    bool jitter, reflections;
  } placements[] = {
      {"People", "Anna", -1.6, -1.2, -1.6, -3.0, true, false},  // faces the front
      {"People", "Ben", 1.6, -1.2, 3.0, -2.0, false, true},     // turned to the right, with a reflection copy
      {"Trees", "Oak", -1.8, 1.8, -1.8, 3.0, false, false},
      {"People", "Anna", 1.4, 1.6, -0.5, 1.6, true, false},     // faces left
      {"Trees", "Fir", 0.0, 3.0, 0.0, 1.0, true, false},
  };
  json actions = json::array();
  for (const Placement& p : placements) {
    actions.push_back({{"create", kFigureClassName}});
    actions.push_back({{"choose", {{"category", p.category}, {"entry", p.entry}}}});
    actions.push_back({{"set", {{"rollup", "Parameters"}, {"control", "Jitter"}, {"value", p.jitter}}}});
    actions.push_back({{"set", {{"rollup", "Parameters"}, {"control", "Cast Reflections"}, {"value", p.reflections}}}});
    actions.push_back({{"place", {{"press", Point(p.x, p.y, 0)}, {"release", Point(p.towardsX, p.towardsY, 0)}}}});
  }
  actions.push_back({{"endCreate", true}});

  // The camera orbits the square once, 14 units out, 3 units up.
  json keys = json::array();
  for (int k = 0; k <= 8; ++k) {
    const double a = -M_PI / 2 + 2 * M_PI * k / 8.0;
    keys.push_back({{"frame", k * (kDemoFrames - 1) / 8},
                    {"position", Point(14 * std::cos(a), 14 * std::sin(a), 3.0)},
                    {"target", Point(0, 0.4, 1.4)}});
  }
  return {{"mapPaths", {samples}},
          {"objects",
           {{{"type", "plane"}, {"name", "Ground"}, {"size", {40, 40}}, {"color", {0.55, 0.6, 0.5}}},
            {{"type", "box"}, {"name", "Bench"}, {"size", {1.6, 0.5, 0.45}}, {"position", Point(3.2, 1.0, 0)}, {"color", {0.5, 0.35, 0.25}}}}},
          {"lights",
           {{{"name", "Sun"}, {"type", "directional"}, {"direction", Point(0.75, 0.35, -0.7)}, {"color", {1, 0.97, 0.9}},
             {"multiplier", 0.85}, {"shadows", true}}}},
          {"cameras", {{{"name", "Orbit"}, {"position", keys[0]["position"]}, {"target", Point(0, 0.4, 1.4)}, {"fov", 50}, {"keys", keys}}}},
          {"actions", actions},
          {"render", {{"camera", "Orbit"}, {"size", {480, 270}}, {"frames", {0, kDemoFrames - 1}}, {"output", "frames/frame.png"},
                      {"background", {0.62, 0.75, 0.9}}, {"samples", 2}}}};
}

void CheckDemo(const ParsedArgs& args) {
  const fs::path out = OutputFolder(args);
  std::error_code ec;
  fs::create_directories(out / "frames", ec);
  if (!fs::is_directory(out / "frames", ec)) throw UsageError("cannot make the output folder '" + MessageValue(out.string()) + "'");
  // Before the modules load: the samples exist and the script names them as
  // its map paths, so the figure plug-in's first catalogue scan finds them.
  const HostPaths paths = ResolveHostPaths(args.global);
  const fs::path samples = fs::absolute(fs::path(paths.home) / kSampleFolder).lexically_normal();
  EnsureSamples(samples);
  const std::string script = (out / "demo.json").string();
  std::FILE* f = std::fopen(script.c_str(), "wb");
  if (f == nullptr) throw UsageError("cannot write '" + MessageValue(script) + "'");
  const std::string text = DemoScript(samples.string()).dump(2) + "\n";
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !written) throw UsageError("cannot write '" + MessageValue(script) + "'");
}

// The demo script's map paths (its samples), for the session.
std::vector<SceneMapPath> DemoMapPaths(const ParsedArgs& args) {
  const SceneScript script = ReadSceneScript((fs::path(OutputFolder(args)) / "demo.json").string());
  return script.mapPaths ? *script.mapPaths : std::vector<SceneMapPath>{};
}

int RunDemo(const ParsedArgs& args, HostSession& host) {
  const fs::path out = OutputFolder(args);
  const SceneScript script = ReadSceneScript((out / "demo.json").string());
  PerformSceneScript(script);
  Interface* ip = GetCOREInterface();
  RenderJob job;
  job.camera = nullptr;
  for (int i = 0; i < ip->GetRootNode()->NumberOfChildren(); ++i) {
    INode* n = ip->GetRootNode()->GetChildNode(i);
    if (n != nullptr && script.render->camera == n->GetName()) job.camera = n;
  }
  job.width = script.render->width;
  job.height = script.render->height;
  job.firstFrame = script.render->firstFrame;
  job.lastFrame = script.render->lastFrame;
  job.numbered = true;
  job.output = script.render->output;
  job.background = script.render->background;
  job.transparent = script.render->transparent;
  job.samples = script.render->samples;
  job.sheet = (out / "contact-sheet.png").string();
  job.video = (out / "demo.mp4").string();
  StoreRenderSettings(job, script.render->camera);
  const std::string scene = (out / "scene.json").string();
  std::string error;
  if (!host.SaveScene(scene, error)) {
    std::fprintf(stderr, "minihost: demo: %s\n", error.c_str());
    return kExitFailed;
  }
  const std::string viewport = (out / "viewport-top.png").string();
  const FrameImage top = DrawViewportPicture(ViewportKind::kTop, 800, 600, 0);
  if (!WritePngFile(viewport.c_str(), top.rgb.data(), static_cast<std::uint32_t>(top.width),
                    static_cast<std::uint32_t>(top.height), 3, &error)) {
    std::fprintf(stderr, "minihost: demo: %s\n", error.c_str());
    return kExitFailed;
  }
  // The saved scene is rendered in worker processes, one a processor.
  RenderSummary summary;
  const int workers = WorkerCount(0, FrameCount(job));
  const bool rendered =
      workers > 1 ? RenderInWorkers(job, WorkerCommand(args.global, {"-o", job.output}, {scene}), workers, &summary, &error)
                  : RenderToFiles(job, &summary, &error);
  if (!rendered) {
    std::fprintf(stderr, "minihost: demo: %s\n", error.c_str());
    return kExitFailed;
  }
  std::printf(
      "rendered %d frames in %.1f s (%d images loaded)\n"
      "  frames:        %s\n"
      "  video:         %s\n"
      "  contact sheet: %s\n"
      "  top viewport:  %s\n"
      "  the script:    %s\n"
      "  the scene:     %s (render it again, or in parts: minihost render %s --shard 1/4)\n",
      summary.framesWritten, summary.seconds, summary.imagesLoaded, (out / "frames").string().c_str(), job.video.c_str(),
      job.sheet.c_str(),
      viewport.c_str(), (out / "demo.json").string().c_str(), scene.c_str(), scene.c_str());
  return kExitOk;
}

}  // namespace

const std::vector<Command>& DemoCommands() {
  static const std::vector<Command> commands = {
      {{"demo", "", 0, 0, "make sample subjects, place them in a scene and render it",
        "Makes sample subjects in the host directory on first use, writes a scene script with a ground, a light "
        "that casts shadows, figures placed around a square and a camera that orbits them, performs it, saves the "
        "scene and renders 36 frames (in worker processes, one a processor), a video of them (demo.mp4), a contact "
        "sheet and a top viewport picture into the output folder.",
        {{"-o", "DIR", "the output folder (demo-out by default)"}}},
       CheckDemo,
       RunDemo,
       DemoMapPaths},
  };
  return commands;
}
