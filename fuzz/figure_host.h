// The started host of the targets that run minihost's scene commands with
// the figure plug-in (scene_script, scene_render), and of the corpus writer
// that makes their seeds: a host directory, a map folder of sample content
// and the plug-in modules of the build, loaded once for the whole run.
//
// Below the scratch folder (fuzz_support.h):
//   home/    the host's directory: its ini file lists maps/ as the only map
//            path; plug-in settings (ambrel.ini) in home/plugcfg/
//   maps/    the four sample subjects, 8 views of 16 x 32 pixels each
//   temp/    the temporary folder of the process ($TMPDIR) once the host has
//            started: where a render's proxy files go
//   out/     where frames and pictures are written
//   copies/  the only folder a script's copyFile may write to
#pragma once

#include <ftw.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bitmap.h"
#include "command_panel.h"
#include "creation_mode.h"
#include "debug.h"
#include "fuzz_support.h"
#include "host_session.h"
#include "interface.h"
#include "ovl_writer.h"
#include "platform/display.h"
#include "platform/process_folder.h"
#include "platform/responder.h"
#include "sample_subjects.h"
#include "scene_render.h"
#include "scene_script.h"

namespace fuzz {

// What stands for the map folder in the saved scenes of the corpus: the
// scene target puts its own folder in its place before a scene is read.
constexpr const char* kMapsToken = "@MAPS@";

// Every occurrence of |from| in |text| replaced by |to|.
inline std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

inline std::string ReadWhole(const std::string& path, bool* exists = nullptr) {
  std::string text;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (exists != nullptr) *exists = f != nullptr;
  if (f == nullptr) return text;
  char buffer[8192];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

inline void MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    std::perror(path.c_str());
    std::abort();
  }
}

namespace detail {
inline int gFilesSeen = 0;
inline int CountFile(const char*, const struct stat*, int type, struct FTW*) {
  if (type == FTW_F || type == FTW_SL) ++gFilesSeen;
  return 0;
}
inline int RemoveBelow(const char* path, const struct stat*, int, struct FTW* at) {
  if (at->level > 0) std::remove(path);  // depth first: a folder is empty by now
  return 0;
}
}  // namespace detail

// The files (not folders) anywhere below |dir|.
inline int FilesBelow(const std::string& dir) {
  detail::gFilesSeen = 0;
  nftw(dir.c_str(), detail::CountFile, 16, FTW_PHYS);
  return detail::gFilesSeen;
}

// Empties |dir|, keeping the folder itself.
inline void EmptyFolder(const std::string& dir) { nftw(dir.c_str(), detail::RemoveBelow, 16, FTW_DEPTH | FTW_PHYS); }

// The sample subjects as OVL files in |folder|: small, so a render that
// shows them costs a run little.
inline void WriteSampleContent(const std::string& folder) {
  SampleOptions options;
  options.angleCount = 8;
  options.width = 16;
  options.height = 32;
  options.quality = 60;
  for (std::size_t i = 0; i < SampleSubjects().size(); ++i) {
    OvlContent content;
    std::string error;
    const std::string path = folder + "/" + SampleSubjects()[i].fileStem + ".ovl";
    if (!MakeSampleContent(static_cast<int>(i), options, &content, &error) ||
        !WriteOvlFile(path.c_str(), content, true, nullptr, &error)) {
      std::fprintf(stderr, "cannot write the sample content %s: %s\n", path.c_str(), error.c_str());
      std::abort();
    }
  }
}

class FigureHost {
 public:
  // The host, started at the first call and never stopped.
  static FigureHost& Get() {
    static FigureHost* const host = new FigureHost();
    return *host;
  }

  const std::string& Home() const { return home_; }
  const std::string& Maps() const { return maps_; }
  const std::string& Temp() const { return temp_; }
  const std::string& Out() const { return out_; }
  const std::string& Copies() const { return copies_; }
  HostSession& Session() { return *session_; }

  // Puts the host back as it started, after every input: no scene, nothing
  // selected, no creation mode, time 0, a 32-bit screen, no queued answer
  // or logged box, the plug-in settings file as it was, and the folders the
  // input wrote to empty.
  void Reset() {
    SelectForModify(nullptr);
    GetCommandPanel().SetMode(CommandPanelMode::Create);
    Interface* ip = GetCOREInterface();
    ip->ResetScene();
    ip->SetTime(0);
    SetScreenBitsPerPixel(32);
    ClearResponderAnswers();
    ClearResponderLog();
    HostLogClear();
    TheManager->ClearLastError();
    EmptyFolder(out_);
    EmptyFolder(copies_);
    bool exists = false;
    const std::string settings = ReadWhole(settingsFile_, &exists);
    if (!settingsExisted_) {
      if (exists) std::remove(settingsFile_.c_str());
    } else if (!exists || settings != settings_) {
      WriteScratchFile(settingsFile_, settings_.data(), settings_.size());
    }
  }

 private:
  FigureHost() {
    const std::string& scratch = ScratchDir();
    home_ = scratch + "/home";
    maps_ = scratch + "/maps";
    temp_ = scratch + "/temp";
    out_ = scratch + "/out";
    copies_ = scratch + "/copies";
    for (const std::string* dir : {&home_, &maps_, &temp_, &out_, &copies_}) MakeFolder(*dir);
    WriteSampleContent(maps_);
    const std::string ini = "[BitmapDirs]\ndir1=" + maps_ + "\ndir2=NONE\n";
    WriteScratchFile(home_ + "/3dsmax.ini", ini.data(), ini.size());
    GlobalOptions options;
    options.home = home_;
    options.plugins = OVL_MODULE_DIR;
    session_ = new HostSession(options);
    // From here on the process's temporary files (a render's proxies) go
    // where the targets can see what is left behind.
    setenv("TMPDIR", temp_.c_str(), 1);
    // A render's proxies live in the process's own folder there, which the
    // first render makes and keeps open (locked) for the life of the
    // process: made here, so that the targets' counts of open descriptors
    // see only what an input leaves open. The tag is the figure plug-in's
    // (imagery/proxy_files.h).
    GetProcessTempDirectory("ovl-proxies");
    settingsFile_ = Session().Paths().pluginConfig + "/ambrel.ini";
    settings_ = ReadWhole(settingsFile_, &settingsExisted_);
  }

  std::string home_, maps_, temp_, out_, copies_;
  HostSession* session_ = nullptr;
  std::string settingsFile_, settings_;
  bool settingsExisted_ = false;
};

// A scene of every kind of thing a scene script makes: figures of both
// content kinds (one of them with a random height), a plain ground and a
// box, a camera with keys, an omni light with an exclusion list and a
// directional light, and render settings. No light casts shadows: the
// shadow map would take most of a run's time (the corpus has a scene of
// its own with shadows).
inline const char* FigureSceneScript() {
  return R"({
  "objects": [{"type": "plane", "name": "Ground", "size": [30, 30], "color": [0.5, 0.5, 0.5]},
              {"type": "box", "name": "Crate", "size": [1, 1, 1], "position": [3, 2, 0]}],
  "figures": [{"content": {"category": "People", "entry": "Anna"}, "at": [0, 0, 0], "towards": [0, -1, 0]},
              {"content": {"category": "Trees", "entry": "Oak"}, "at": [-2, 1, 0], "towards": [-2, 2, 0], "height": 3}],
  "actions": [{"create": "ambrel"},
              {"choose": {"category": "People", "entry": "Ben"}},
              {"set": {"rollup": "Randomize", "control": "Random Height", "value": true}},
              {"place": {"press": [2, 1, 0], "drag": [[2.5, 1, 0]], "release": [3, 0, 0]}},
              {"endCreate": true},
              {"select": "Ben01"},
              {"set": {"rollup": "Parameters", "control": "Jitter", "value": true}}],
  "cameras": [{"name": "Cam", "position": [0, -10, 1.5], "target": [0, 0, 1],
               "keys": [{"frame": 0, "position": [0, -10, 1.5], "target": [0, 0, 1]},
                        {"frame": 2, "position": [3, -9.5, 1.5], "target": [0, 0, 1]}]}],
  "lights": [{"name": "Sun", "type": "directional", "direction": [0.6, 0.4, -0.7]},
             {"name": "Lamp", "type": "omni", "position": [0, -3, 4], "multiplier": 0.5,
              "list": {"mode": "exclude", "names": ["Crate"]}}],
  "render": {"camera": "Cam", "size": [24, 16], "frames": [0, 2], "output": "out/f.png"}
})";
}

// Performs the script at |scriptPath| in the started host, stores its render
// settings as `minihost run` does (the output by its file name alone), and
// saves the scene to |scenePath|.
// Aborts when any step fails: the scripts given here are the targets' own.
inline void SaveScriptedScene(const std::string& scriptPath, const std::string& scenePath) {
  FigureHost& host = FigureHost::Get();
  try {
    const SceneScript script = ReadSceneScript(scriptPath);
    PerformSceneScript(script);
    if (script.render) {
      RenderJob job;
      job.width = script.render->width;
      job.height = script.render->height;
      job.firstFrame = script.render->firstFrame;
      job.lastFrame = script.render->lastFrame;
      // Only the name: the targets give the output on the command line, and a
      // folder of this machine has no place in the corpus.
      job.output = script.render->output.substr(script.render->output.rfind('/') + 1);
      StoreRenderSettings(job, script.render->camera);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the script %s fails: %s\n", scriptPath.c_str(), e.what());
    std::abort();
  }
  std::string error;
  if (!host.Session().SaveScene(scenePath, error)) {
    std::fprintf(stderr, "cannot save the scene: %s\n", error.c_str());
    std::abort();
  }
  host.Reset();
}

// The records of the scene FigureSceneScript makes, as the host saves them:
// the root node, every other record in the saved file's order, and the
// file's fields besides its root and records. The scene target rewires
// them; the corpus writer describes the whole scene with them.
struct SceneTemplates {
  nlohmann::json root;
  std::vector<nlohmann::json> others;
  nlohmann::json head;
};

inline SceneTemplates MakeSceneTemplates() {
  const std::string script = ScratchPath("templates_script.json");
  const std::string scene = ScratchPath("templates.json");
  WriteScratchFile(script, FigureSceneScript(), std::strlen(FigureSceneScript()));
  SaveScriptedScene(script, scene);
  nlohmann::json file = nlohmann::json::parse(ReadWhole(scene));
  std::remove(script.c_str());
  std::remove(scene.c_str());
  SceneTemplates t;
  for (const nlohmann::json& record : file.at("records")) {
    if (record.at("id") == file.at("root")) {
      t.root = record;
    } else {
      t.others.push_back(record);
    }
  }
  file.erase("records");
  file.erase("root");
  t.head = file;
  return t;
}

}  // namespace fuzz
