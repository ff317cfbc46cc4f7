// Saved scenes through `minihost render` and `minihost viewport`, with both
// plug-in modules loaded (figure_host.h), so the figure classes load, render
// (their render start, meshes, materials and proxy files, the reader
// decoding the content) and draw their viewport meshes. The commands run as
// the command line calls them, with the options overriding what the scene
// stores: a small size, a few frames, the output in the target's out/
// folder, problems allowed. (The stored size and frames are checked by the
// command's own tests; here they would only make runs slow.)
//
// An input that begins with '{' is the scene file, with every "@MAPS@" in
// it standing for the target's map folder (so the corpus names its content
// without naming a folder of the machine that wrote it). It is rendered at
// frame 0 and drawn from the top. Any other input describes a graph of
// records, which is written as a scene file: the records of the scene that
// fuzz::FigureSceneScript makes, with figures, objects, a camera and lights
// (the templates: its root node, then the others in the saved file's
// order), with their fields as the host saved them and reference slots that
// point wherever the input says. The description:
//
//   byte 0       bits 0-1: the frames rendered (0, 0-1, 2 or 0-2); bits
//                2-3: the view drawn (none, top, front, perspective); bit 4:
//                no render; bit 5: a contact sheet of the frames as well
//   byte 1       the number of records (modulo 64, plus one)
//   record 0     the scene's root node: a byte per reference slot
//   per record   a byte choosing a template (modulo their number), then one
//                byte per reference slot: modulo the number of records plus
//                two, a record, else an empty slot, else an id no record has
//
// A scene the commands refuse is a UsageError naming the scene file; when
// they succeed, the frames and the picture are there. Either way no file
// is left open and no proxy file in the temporary folder.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "commands.h"
#include "figure_host.h"
#include "fuzz_support.h"
#include "scene_io.h"
#include "scene_refs.h"

namespace {

using nlohmann::json;

fuzz::SceneTemplates& TheTemplates() {
  static fuzz::SceneTemplates templates = fuzz::MakeSceneTemplates();
  return templates;
}

// The scene file a description names (see the top of this file).
std::string DescribedScene(fuzz::InputReader& in) {
  const fuzz::SceneTemplates& t = TheTemplates();
  const int count = in.TakeByte() % 64 + 1;
  json records = json::array();
  json root = t.root;
  root["id"] = 0;
  fuzz::RewireReferences(root, in, count);
  records.push_back(root);
  for (int id = 1; id < count; ++id) {
    json record = t.others[in.TakeByte() % t.others.size()];
    record["id"] = id;
    fuzz::RewireReferences(record, in, count);
    records.push_back(record);
  }
  json scene = t.head;
  scene["root"] = 0;
  scene["records"] = records;
  return scene.dump();
}

// Runs the one command of |group| on |args| as minihost's main does, and
// answers its exit status.
int RunCommand(const std::vector<Command>& group, const std::vector<std::string>& args, const std::string& scene) {
  const Command& command = group.at(0);
  bool help = false;
  const ParsedArgs parsed = ParseCommandArgs(command.spec, args, &help);
  try {
    command.checkArgs(parsed);
    if (command.mapPaths != nullptr) command.mapPaths(parsed);
    return command.run(parsed, fuzz::FigureHost::Get().Session());
  } catch (const UsageError& e) {
    fuzz::Why("refused", e.what());
    FUZZ_CHECK(std::string(e.what()).find(scene) != std::string::npos, "a refused scene is named in the message");
    return kExitUsage;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s threw: %s\n", command.spec.words, e.what());
    FUZZ_CHECK(false, "a scene is refused with a UsageError, rendered or drawn");
  }
  return kExitFailed;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  TheTemplates();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FigureHost& host = fuzz::FigureHost::Get();
  static const std::string path = fuzz::ScratchPath("scene.json");
  int control = 0x04;  // frame 0, the top view
  if (size > 0 && data[0] == '{') {
    const std::string text =
        fuzz::ReplaceAll(std::string(reinterpret_cast<const char*>(data), size), fuzz::kMapsToken, host.Maps());
    fuzz::WriteScratchFile(path, text.data(), text.size());
  } else {
    fuzz::InputReader in(data, size);
    control = in.TakeByte();
    const std::string scene = DescribedScene(in);
    fuzz::WriteScratchFile(path, scene.data(), scene.size());
  }
  const int descriptors = fuzz::OpenDescriptorCount();

  if ((control & 0x10) == 0) {
    static const char* const kFrames[] = {"0", "0-1", "2", "0-2"};
    static const int kFrameCount[] = {1, 2, 1, 3};
    const bool sheet = (control & 0x20) != 0;
    std::vector<std::string> args = {path, "--size", "24x16", "--frames", kFrames[control & 3], "-o",
                                     host.Out() + "/f.png", "--allow-missing"};
    if (sheet) args.insert(args.end(), {"--sheet", host.Out() + "/sheet.png"});
    if (RunCommand(RenderCommands(), args, path) == kExitOk) {
      FUZZ_CHECK(fuzz::FilesBelow(host.Out()) == kFrameCount[control & 3] + (sheet ? 1 : 0),
                 "a render that succeeds writes every frame");
    }
    FUZZ_CHECK(fuzz::FilesBelow(host.Temp()) == 0, "a render leaves no proxy file behind");
  }
  static const char* const kViews[] = {nullptr, "top", "front", "perspective"};
  if (const char* view = kViews[(control >> 2) & 3]) {
    const std::string picture = host.Out() + "/view.png";
    const std::vector<std::string> args = {path, "-o", picture, "--view", view, "--size", "48x32"};
    if (RunCommand(ViewportCommands(), args, path) == kExitOk) {
      FUZZ_CHECK(!fuzz::ReadWhole(picture).empty(), "a drawn view is written");
    }
  }
  host.Reset();
  FUZZ_CHECK(fuzz::OpenDescriptorCount() == descriptors, "the commands leave no file open");
  return 0;
}
