// "run" and "render": a scene script performed as a user would, then saved
// or rendered; a saved scene rendered again.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "camera.h"
#include "command_panel.h"
#include "commands.h"
#include "host_session.h"
#include "inode.h"
#include "interface.h"
#include "message_value.h"
#include "platform/controls.h"
#include "platform/responder.h"
#include "platform/window.h"
#include "scene_nodes.h"
#include "scene_render.h"
#include "scene_script.h"
#include "viewport_picture.h"
#include "png_codec.h"
#include "render_jobs.h"
#include "render_output.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The folder of |path| must take new files (a name too long for the file
// system names no such folder).
void CheckWritableFolder(const std::string& path, const char* what) {
  // The error-code overloads report trouble through |ec| instead of throwing, so a path that
  // cannot be resolved ends in the same usage error as a missing folder. Only the folder is
  // tested: for "out.png" given in /home/a that is /home/a, and the file itself need not exist.
  // Creating a file takes both write and search permission, hence the two access flags.
  std::error_code ec;
  const fs::path folder = fs::absolute(fs::path(path), ec).parent_path();
  if (ec || !fs::is_directory(folder, ec) || ::access(folder.c_str(), W_OK | X_OK) != 0)
    throw UsageError(std::string(what) + " '" + MessageValue(path) + "': the folder cannot be written");
}

// "A-B" (or "A") with 0 <= A <= B <= kMaxRenderFrame.
void ParseFrames(const std::string& text, int* first, int* last) {
  // Without a dash, find gives npos and substr returns the whole text, so "7" sets both ends to 7,
  // while "3-10" gives 3 and 10. The split is at the first dash: "1-2-3" leaves "2-3" for
  // ParseIntOption to judge.
  const std::size_t dash = text.find('-');
  const std::string a = text.substr(0, dash);
  const std::string b = dash == std::string::npos ? a : text.substr(dash + 1);
  *first = ParseIntOption("--frames", a, 0, kMaxRenderFrame);
  *last = ParseIntOption("--frames", b, 0, kMaxRenderFrame);
  // Equal ends pass: "5-5" is a range of one frame.
  if (*last < *first) throw UsageError("--frames: the last frame comes before the first");
}

// "K/N" with 1 <= K <= N.
void ParseShard(const std::string& text, int* k, int* n) {
  // N is parsed before K because it is K's upper bound: "2/4" passes, "5/4" fails on K's range of
  // 1 to 4.
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) throw UsageError("--shard takes K/N, not '" + MessageValue(text) + "'");
  *n = ParseIntOption("--shard", text.substr(slash + 1), 1, 100000);
  *k = ParseIntOption("--shard", text.substr(0, slash), 1, *n);
}

// "WxH", each side 1 to kMaxRenderSide.
void ParseSize(const std::string& text, int* width, int* height) {
  // The split is at the first lower-case x, so "640x480" gives 640 and 480, while "640X480" holds
  // no separator and is refused.
  const std::size_t x = text.find('x');
  if (x == std::string::npos) throw UsageError("--size takes WIDTHxHEIGHT, not '" + MessageValue(text) + "'");
  *width = ParseIntOption("--size", text.substr(0, x), 1, kMaxRenderSide);
  *height = ParseIntOption("--size", text.substr(x + 1), 1, kMaxRenderSide);
}

// A scene file named on the command line must be a file.
void CheckSceneFile(const std::string& path) {
  // With |ec| given, a failed lookup returns false rather than throwing, so a missing path and a
  // folder get the same message.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) throw UsageError("scene file '" + MessageValue(path) + "' does not exist");
}

// Reads the live dialogs of the panel, so it has to run while the rollups still exist; RunRun
// calls it from the script's callback for that reason. Rollups and controls keep the order in
// which the panel and the snapshot give them.
json PanelJson(RollupPanel& panel) {
  json rollups = json::array();
  for (int i = 0; i < panel.NumRollups(); ++i) {
    const RollupRecord& r = panel.Rollup(i);
    json controls = json::array();
    for (const ControlSnapshot& c : SnapshotDialogControls(r.dialog)) {
      json entry = {{"id", c.id}, {"text", c.text}};
      // The key is left out for a control without a value, so a reader of the JSON must test for
      // "value" before using it.
      if (c.hasValue) entry["value"] = c.value;
      HWND window = GetDlgItem(r.dialog, c.id);
      const bool list = c.kind == ControlKind::ListBox, combo = c.kind == ControlKind::ComboBox;
      // A snapshot entry supplies one text, so the entries of list and combo boxes are fetched
      // from the control's own window by messages. The two kinds take different message codes for
      // the same two questions: how many entries, and the text of entry k.
      if (list || combo) {
        json items = json::array();
        // A negative count, the usual answer to a failed count message, runs the loop zero times
        // and leaves "items" as an empty array.
        const int n = static_cast<int>(SendMessage(window, list ? LB_GETCOUNT : CB_GETCOUNT, 0, 0));
        for (int k = 0; k < n; ++k) {
          // Zeroed for each entry, so a message that writes nothing yields an empty text and not
          // the previous entry's.
          char text[512] = {};
          SendMessage(window, list ? LB_GETTEXT : CB_GETLBTEXT, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(text));
          items.push_back(text);
        }
        entry["items"] = items;
      }
      controls.push_back(entry);
    }
    rollups.push_back({{"title", r.title}, {"open", r.open}, {"controls", controls}});
  }
  return rollups;
}

// Goes to the error stream, which keeps standard output for the JSON of --show-panel. One frame,
// 12 images and two problems read "rendered 1 frame in 0.52 s, 12 images loaded, 2 problems
// reported"; without problems the last part is absent.
void PrintSummary(const RenderSummary& s) {
  std::string missing;
  if (!s.problems.empty()) {
    missing = ", " + std::to_string(s.problems.size()) + " problem" + (s.problems.size() == 1 ? "" : "s") +
              " reported";
  }
  std::fprintf(stderr, "rendered %d frame%s in %.2f s, %d image%s loaded%s\n", s.framesWritten,
               s.framesWritten == 1 ? "" : "s", s.seconds, s.imagesLoaded, s.imagesLoaded == 1 ? "" : "s",
               missing.c_str());
}

// Renders |job| and reports, once each, what it could not show: a figure
// whose content is missing, a map whose image did not load, a message a
// plug-in raised; with any of them the render has failed unless
// --allow-missing is given. The frames are written all the same.
// A saved scene (|savedScene|) may be rendered in worker processes.
int Render(RenderJob job, const char* command, const ParsedArgs& args, const HostSession& host,
           bool savedScene = false) {
  RenderSummary summary;
  std::string error;
  // RunRender passes |savedScene| as true; RunRun leaves it false and renders the scene it has
  // just built, in this process.
  const bool ok = savedScene ? RenderSavedScene(job, args, &summary, &error) : RenderToFiles(job, &summary, &error);
  // Problems are printed before |ok| is looked at, so a render that broke off still tells what it
  // had met by then.
  for (const std::string& line : summary.problems) std::fprintf(stderr, "minihost: %s: %s\n", command, line.c_str());
  if (!summary.problems.empty()) {
    // A folder that is gone is the likeliest reason.
    for (const SceneMapPath& m : host.MapPaths()) {
      // A fresh |ec| for each path; a folder that is missing and one that cannot be examined both
      // count as not there. This only adds hints and does not change the exit code.
      std::error_code ec;
      if (!fs::is_directory(m.folder, ec))
        std::fprintf(stderr, "minihost: %s: map path '%s' does not exist\n", command, MessageValue(m.folder).c_str());
    }
  }
  PrintSummary(summary);
  // Tested before the problems: --allow-missing accepts missing content, not a render that could
  // not be completed.
  if (!ok) {
    std::fprintf(stderr, "minihost: %s: %s\n", command, error.c_str());
    return kExitFailed;
  }
  // With two problems and no flag the exit code is kExitFailed although the frames were written;
  // with the flag the same two lines are printed and the code is kExitOk.
  if (!summary.problems.empty() && !args.Has("--allow-missing")) {
    std::fprintf(stderr, "minihost: %s: the render failed: %zu problem%s above (give --allow-missing to accept them)\n",
                 command, summary.problems.size(), summary.problems.size() == 1 ? "" : "s");
    return kExitFailed;
  }
  return kExitOk;
}

// --- run ---

void CheckRun(const ParsedArgs& args) {
  // The script read here is not kept: RunMapPaths and RunRun each read the file again.
  const SceneScript script = ReadSceneScript(args.operands[0]);
  if (const std::string* save = args.Value("--save")) CheckWritableFolder(*save, "--save");
  if (const std::string* sheet = args.Value("--sheet")) CheckWritableFolder(*sheet, "--sheet");
}

// The script's map paths, searched in front of the host's own.
std::vector<SceneMapPath> RunMapPaths(const ParsedArgs& args) {
  const SceneScript script = ReadSceneScript(args.operands[0]);
  // A script that sets no map paths gives an empty list, which is not an error.
  return script.mapPaths ? *script.mapPaths : std::vector<SceneMapPath>{};
}

// For a saved scene: the folders of --map-path first, then those the scene
// was made with. Throws UsageError for a scene whose list cannot be read.
std::vector<SceneMapPath> SceneMapPaths(const ParsedArgs& args) {
  std::vector<SceneMapPath> dirs;
  for (const std::string& d : args.Values("--map-path")) {
    if (d.empty()) throw UsageError("--map-path: expected a folder");
    // Given "../maps" in /home/a/scene this stores "/home/a/maps". The dots are resolved in the
    // text alone, so the folder need not exist at this point; Render names the ones that do not
    // when something is missing.
    dirs.push_back({fs::absolute(fs::path(d)).lexically_normal().string(), false});
  }
  std::vector<SceneMapPath> saved;
  std::string error;
  if (!ReadSceneMapPaths(args.operands[0], &saved, error)) throw UsageError(error);
  dirs.insert(dirs.end(), saved.begin(), saved.end());
  return dirs;
}

// Every message box and modal dialog the script met, one line each on the
// error stream, with line ends inside a text shown as "\n"; printed also
// when an action fails, before its error line.
class ShownBoxesLog {
 public:
  // The log is read when the object dies, not when it is made, so an instance has to be created
  // before the work whose boxes it shall print.
  ~ShownBoxesLog() {
    for (const std::string& line : Lines()) std::fprintf(stderr, "minihost: %s\n", line.c_str());
  }
  // Static because the --show-panel output needs the same lines while the instance in RunRun is
  // still alive.
  static std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (const ResponderRecord& r : GetResponderLog()) {
      std::string line;
      // A line end becomes the two characters backslash and n, so one record stays one line of
      // output: "a", line end, "b" turns into four characters.
      for (char c : FormatResponderRecord(r)) line += c == '\n' ? std::string("\\n") : std::string(1, c);
      lines.push_back(line);
    }
    return lines;
  }
};

// Performs the script first, then fills the job from its "render" key, stores the settings on the
// scene, saves, and renders last. A failed save returns before anything is rendered.
int RunRun(const ParsedArgs& args, HostSession& host) {
  const SceneScript script = ReadSceneScript(args.operands[0]);
  // Declared ahead of the script so that its destructor runs on each way out of this function, an
  // exception from PerformSceneScript included.
  const ShownBoxesLog log;
  // The panel as the script leaves it, before creation mode is left.
  PerformSceneScript(script, [&args] {
    if (!args.Has("--show-panel")) return;
    const json panel = {{"create", PanelJson(GetCommandPanel().CreatePanel())},
                        {"modify", PanelJson(GetCommandPanel().ModifyPanel())},
                        {"messages", ShownBoxesLog::Lines()}};
    std::fputs((panel.dump(2) + "\n").c_str(), stdout);
  });
  RenderJob job;
  Interface* ip = GetCOREInterface();
  // Without a "render" key the job keeps its defaults and no settings are stored; the function
  // then ends after the optional save.
  if (script.render) {
    job.camera = FindNodeNamed(ip->GetRootNode(), script.render->camera);
    job.width = script.render->width;
    job.height = script.render->height;
    job.firstFrame = script.render->firstFrame;
    job.lastFrame = script.render->lastFrame;
    // Frames 0 to 10 get numbered names; a range such as 5 to 5 writes the output name as it
    // stands.
    job.numbered = job.firstFrame != job.lastFrame;
    job.output = script.render->output;
    job.background = script.render->background;
    job.transparent = script.render->transparent;
    job.samples = script.render->samples;
    // Must come before SaveScene: the settings become part of the scene, and it is from there that
    // RunRender takes them later. Stored after the save, they would be absent from the file.
    StoreRenderSettings(job, script.render->camera);
  }
  if (const std::string* save = args.Value("--save")) {
    std::string error;
    if (!host.SaveScene(*save, error)) {
      std::fprintf(stderr, "minihost: run: %s\n", error.c_str());
      return kExitFailed;
    }
  }
  if (!script.render) return kExitOk;
  // Set after the settings are stored, and not among them: the sheet belongs to this run and a
  // later 'render' has to ask for its own.
  if (const std::string* sheet = args.Value("--sheet")) job.sheet = *sheet;
  return Render(job, "run", args, host);
}

// --- render ---

void CheckRender(const ParsedArgs& args) {
  CheckSceneFile(args.operands[0]);
  // Scratch for both --frames and --shard: only the checks inside the parsers matter here, and
  // RunRender parses the texts again for their values.
  int a = 0, b = 0;
  if (const std::string* f = args.Value("--frames")) ParseFrames(*f, &a, &b);
  // Until the scene is read, an even size stands for the one it keeps.
  int width = 2, height = 2;
  if (const std::string* s = args.Value("--size")) ParseSize(*s, &width, &height);
  if (const std::string* s = args.Value("--shard")) ParseShard(*s, &a, &b);
  // The returned number is dropped; the call is made for its range check.
  if (const std::string* s = args.Value("--samples")) ParseIntOption("--samples", *s, 1, kMaxFrameSamples);
  if (const std::string* o = args.Value("-o")) {
    CheckRenderOutput("-o", *o, width, height);
    CheckWritableFolder(*o, "-o");
    // Covers the case where both options are on the command line. An output or transparency that
    // comes from the scene is known only in RunRender, which passes the merged job to
    // CheckRenderJob.
    const std::string problem = args.Has("--transparent") ? TransparentOutputProblem(*o) : std::string();
    if (!problem.empty()) throw UsageError("--transparent: the output '" + *o + "': " + problem);
  }
  CheckRenderExtras(args);
  if (const std::string* sheet = args.Value("--sheet")) CheckWritableFolder(*sheet, "--sheet");
}

// Builds the job in layers: the scene's stored settings first, then each option given on the
// command line over them, and only then the checks, since size, frames and output may each come
// from either source.
int RunRender(const ParsedArgs& args, HostSession& host) {
  const ShownBoxesLog log;
  Interface* ip = GetCOREInterface();
  std::string error;
  // The scene has to be loaded before LoadRenderSettings, which reads from the root node of the
  // scene in memory.
  if (!ip->LoadSceneFile(args.operands[0], error)) throw UsageError(error);
  const std::string scene = MessageValue(args.operands[0]);
  RenderJob job;
  std::string cameraName;
  const StoredRenderSettings settings = LoadRenderSettings(&job, &cameraName, &error);
  // Settings that are present but unusable end the command, whereas a scene without any goes on
  // with the job's defaults and its first camera.
  if (settings == StoredRenderSettings::kRefused) throw UsageError(scene + ": " + error);
  const bool stored = settings == StoredRenderSettings::kRead;
  if (const std::string* f = args.Value("--frames")) {
    ParseFrames(*f, &job.firstFrame, &job.lastFrame);
    // Numbering can be switched on here but not off: a scene kept with frames 0 to 10 and rendered
    // with --frames 5 still writes the numbered name that frame 5 has in the whole render.
    job.numbered = job.numbered || job.firstFrame != job.lastFrame;
  }
  if (const std::string* s = args.Value("--size")) ParseSize(*s, &job.width, &job.height);
  if (const std::string* s = args.Value("--shard")) {
    // The K-th of N interleaved parts: frames first + K - 1, first + K - 1 + N, ...
    int k = 1, n = 1;
    ParseShard(*s, &k, &n);
    // Has to be decided before the first frame is moved. Frames 0 to 1 with --shard 2/2 become 1
    // to 1, which would otherwise look like a single picture and lose its number.
    job.numbered = job.numbered || job.firstFrame != job.lastFrame;
    // Frames 0 to 9 with --shard 2/4 start at 1 and step by 4, giving 1, 5 and 9; the last frame
    // stays as it was.
    job.firstFrame += k - 1;
    job.frameStep = n;
  }
  if (const std::string* o = args.Value("-o")) job.output = fs::absolute(*o).string();
  if (const std::string* sheet = args.Value("--sheet")) job.sheet = *sheet;
  if (const std::string* s = args.Value("--samples")) job.samples = ParseIntOption("--samples", *s, 1, kMaxFrameSamples);
  if (args.Has("--transparent")) job.transparent = true;
  // Stored settings bind the render to the camera they name; the first camera of the tree serves
  // only when there are none, so a renamed camera is an error and not a silent change of view.
  job.camera = stored ? FindNodeNamed(ip->GetRootNode(), cameraName) : FirstCamera(ip->GetRootNode());
  if (job.camera == nullptr) {
    throw UsageError(scene + ": " +
                     (stored ? "no camera is named \"" + MessageValue(cameraName) + "\"" : std::string("the scene has no camera")));
  }
  // A stored name can match any kind of node, so its object is tested here; FirstCamera has
  // already made this test. A node without an object fails as well, because the cast of a null
  // pointer is null.
  if (stored && dynamic_cast<GenCamera*>(job.camera->GetObjectRef()) == nullptr)
    throw UsageError(scene + ": the node \"" + MessageValue(cameraName) + "\" of the stored render settings is no camera");
  if (job.output.empty()) throw UsageError(scene + ": the scene names no output; give -o OUT");
  // These repeat checks of CheckRender on the merged job, as the output and the size may have come
  // from the scene and not from the options.
  CheckWritableFolder(job.output, "the output");
  CheckRenderOutput("the output", job.output, job.width, job.height);
  CheckRenderJob(args, job);
  // Frames 0 to 2 with --shard 5/8 start at 4, past the last frame. That is a valid share with
  // nothing in it, so it counts as success; FrameCount relies on the range not being reversed.
  if (job.firstFrame > job.lastFrame) {
    std::fprintf(stderr, "minihost: render: no frame falls to this shard\n");
    return kExitOk;
  }
  // A worker must leave here: going on to Render would take it into RenderSavedScene, the path
  // that may itself start workers.
  if (IsRenderWorker(args)) return RunRenderWorker(job, args);
  return Render(job, "render", args, host, true);
}

// --- viewport ---

ViewportKind ViewKindOf(const ParsedArgs& args) {
  const std::string* v = args.Value("--view");
  // No --view means top. The names are compared exactly, so "Top" is refused.
  if (v == nullptr || *v == "top") return ViewportKind::kTop;
  if (*v == "front") return ViewportKind::kFront;
  if (*v == "perspective") return ViewportKind::kPerspective;
  throw UsageError("--view takes top, front or perspective, not '" + MessageValue(*v) + "'");
}

void CheckViewport(const ParsedArgs& args) {
  CheckSceneFile(args.operands[0]);
  const std::string* out = args.Value("-o");
  if (out == nullptr) throw UsageError("'viewport' needs -o FILE.png");
  CheckWritableFolder(*out, "-o");
  // Called for its refusal of unknown names; the kind itself is dropped and worked out again in
  // RunViewport.
  ViewKindOf(args);
  int w = 0, h = 0;
  if (const std::string* s = args.Value("--size")) ParseSize(*s, &w, &h);
}

int RunViewport(const ParsedArgs& args, HostSession&) {
  Interface* ip = GetCOREInterface();
  std::string error;
  if (!ip->LoadSceneFile(args.operands[0], error)) throw UsageError(error);
  int w = 800, h = 600;
  if (const std::string* s = args.Value("--size")) ParseSize(*s, &w, &h);
  // Sides below 16 are raised without a message: --size 10x600 draws 16 by 600. The picture shows
  // the scene at the interface's current time.
  const FrameImage image = DrawViewportPicture(ViewKindOf(args), std::max(w, 16), std::max(h, 16), ip->GetTime());
  // The value of -o is used without a null test because CheckViewport refuses a command line that
  // lacks it; that check has to run first.
  if (!WritePngFile(args.Value("-o")->c_str(), image.rgb.data(), static_cast<std::uint32_t>(image.width),
                    static_cast<std::uint32_t>(image.height), 3, &error)) {
    std::fprintf(stderr, "minihost: viewport: %s\n", error.c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. An entry is filled by position: the description with its options, the check, the function
// that runs it, and the one that gives its map paths.
const std::vector<Command>& ViewportCommands() {
  static const std::vector<Command> commands = {
      {{"viewport", "SCENE.json", 1, 1, "draw what a viewport shows of a saved scene",
        "Draws the viewport meshes of a saved scene in wireframe (a figure shows its icon mesh, scaled by its "
        "Height), each labelled with its node's name, as a PNG picture.",
        {{"-o", "FILE.png", "the picture to write"},
         {"--view", "top|front|perspective", "the view (top by default)"},
         {"--size", "WxH", "the picture's size (800x600 by default)"},
         {"--map-path", "DIR", "also search DIR for content, before the scene's map paths (repeatable)"}}},
       CheckViewport,
       RunViewport,
       SceneMapPaths},
  };
  return commands;
}

// The map paths come from RunMapPaths here, because the operand is a script and not a saved scene.
const std::vector<Command>& RunCommands() {
  static const std::vector<Command> commands = {
      {{"run", "SCRIPT.json", 1, 1, "perform a scene script, then save or render it",
        "Performs the user actions of a scene script (map paths, creating and placing objects, cameras, lights, "
        "plain objects), then saves the scene with --save and renders the frames its \"render\" key names.",
        {{"--save", "SCENE.json", "save the resulting scene"},
         {"--show-panel", "", "print the command panel's rollups as JSON after the script"},
         {"--sheet", "FILE.png", "also write a contact sheet of the rendered frames"},
         {"--allow-missing", "", "exit 0 even when figures or maps could not be shown (they are still reported)"}}},
       CheckRun,
       RunRun,
       RunMapPaths},
  };
  return commands;
}

// The --worker option has a null pointer where the others have their help text, so code that walks
// the options must allow for null there.
const std::vector<Command>& RenderCommands() {
  static const std::vector<Command> commands = {
      {{"render", "SCENE.json", 1, 1, "render a saved scene",
        "Renders a scene saved by 'minihost run --save' with the render settings it keeps; the options override "
        "them.",
        {{"--frames", "A-B", "render frames A to B (under the names of the whole render)"},
         {"--shard", "K/N", "render the K-th of N interleaved parts of the frames (1 <= K <= N)"},
         {"--size", "WxH", "the image size"},
         {"--samples", "N",
          "anti-alias with N x N samples a pixel (1 to 8; 1 is one sample at the pixel's centre; by default what "
          "the scene keeps, else 2)"},
         {"--transparent", "", "leave the background out: PNG frames whose alpha is what was drawn (straight alpha)"},
         {"-o", "OUT",
          "the output: frames (.png, .jpg, .jpeg, .ovl; several get numbered names) or a video (.mp4, .webm)"},
         {"--sheet", "FILE.png", "also write a contact sheet"},
         {"--jobs", "N", "render in N worker processes (default: the processors this process may use)"},
         {"--worker", "FD:K/N:FLAGS", nullptr},
         {"--allow-missing", "", "exit 0 even when figures or maps could not be shown (they are still reported)"},
         {"--map-path", "DIR", "also search DIR for content, before the scene's map paths (repeatable)"}}},
       CheckRender,
       RunRender,
       SceneMapPaths},
  };
  return commands;
}
