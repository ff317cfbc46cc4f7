// Scene scripts of `minihost run`: a JSON file of what a user does in the
// host. Every key is checked before anything runs; a script that is wrong
// anywhere is refused whole with one line naming the place
// ("FILE: actions[2].place.press: expected 3 numbers").
//
//   "mapPaths":    [DIR, ...]     the folders the content catalogue searches
//                                 in this session, in front of the host's
//                                 own; kept with a saved scene
//   "screenDepth": 8|16|24|32     the virtual screen's colour depth (32)
//   "answers":     [{"caption": TEXT, "button": "OK"|"Yes"|"No"|"Cancel"}]
//                                 queued for message boxes and dialogs;
//                                 every box shown is logged (stderr)
//   "actions":     [{ONE KEY: ...}, ...] in order:
//       "create": CLASS_DISPLAY_NAME      enter creation mode
//       "choose": {"category": C, "entry": E}   pick in the "Content Type" rollup
//       "set":    {"rollup": TITLE, "control": ID_OR_TEXT, "value": V}
//       "button": {"rollup": TITLE, "control": ID_OR_TEXT}
//       "place":  {"press": P, "drag": [P, ...], "release": P}
//       "endCreate": true
//       "select": NODE_NAME               open the modification panel
//       "time":   FRAME
//       "copyFile": {"from": PATH, "to": PATH}   a file copied beside the
//                                 host (content added to a map folder); an
//                                 existing destination is refused
//   "figures":     [{"content": {"category": C, "entry": E}, "at": P,
//                    "towards": P, "height": H}]   create, choose, set, place
//   "cameras":     [{"name": N, "position": P, "target": P, "fov": DEGREES,
//                    "keys": [{"frame": F, "position": P, "target": P}]}]
//   "lights":      [{"name": N, "type": "omni"|"directional", "position": P,
//                    "direction": P, "color": RGB, "multiplier": M,
//                    "shadows": BOOL,
//                    "list": {"mode": "exclude"|"include", "names": [...]}}]
//   "objects":     [{"type": "plane"|"box", "name": N, "size": [w, l(, h)],
//                    "position": P, "color": RGB}]
//   "render":      {"camera": N, "size": [W, H], "frames": [a, b],
//                   "output": PATH, "background": RGB or null,
//                   "samples": S}
//                                 PATH ends in .png, .jpg, .jpeg, .ovl
//                                 (frames) or .mp4, .webm (a video; .mp4
//                                 needs an even W and H); a null
//                                 background makes frames with straight
//                                 alpha (PNG only); S x S samples a pixel
//                                 (1 to 8, 2 when not given)
// Relative paths are taken from the script's folder.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "color.h"
#include "point3.h"
#include "scene_io.h"
#include "scene_render.h"

struct ScriptAnswer {
  std::string caption;
  std::string button;
};

struct ScriptAction {
  enum class Kind { kCreate, kChoose, kSet, kButton, kPlace, kEndCreate, kSelect, kTime, kCopyFile };
  Kind kind = Kind::kCreate;
  std::string where;  // the action's place in the script, for messages
  std::string name;   // create: class; select: node; choose: category; set/button: rollup
  std::string entry;  // choose; copyFile: the destination (name: the source)
  std::string control;  // set/button: a control id (digits) or text
  double value = 0;     // set (a number, or a boolean as 0/1)
  Point3 press, release;
  std::vector<Point3> drag;
  int frame = 0;  // time
};

struct ScriptCameraKey {
  int frame = 0;
  Point3 position, target;
};

struct ScriptCamera {
  std::string name;
  Point3 position, target;
  float fovDegrees = 45.0f;
  std::vector<ScriptCameraKey> keys;
};

struct ScriptLight {
  std::string name;
  bool directional = false;
  Point3 position;
  Point3 direction = Point3(0, 0, -1);
  Color color = Color(1, 1, 1);
  float multiplier = 1.0f;
  bool shadows = false;
  bool hasList = false;
  bool include = false;
  std::vector<std::string> names;
};

struct ScriptObject {
  bool box = false;
  std::string name;
  float width = 100, length = 100, height = 10;
  Point3 position;
  Color color = Color(0.6f, 0.6f, 0.6f);
};

struct ScriptRender {
  std::string camera;
  int width = 640, height = 480;
  int firstFrame = 0, lastFrame = 0;
  std::string output;  // absolute or relative to the script's folder, resolved
  Color background = Color(0, 0, 0);
  bool transparent = false;  // "background": null
  int samples = kDefaultRenderSamples;
};

struct SceneScript {
  std::string file;  // the script's path, for messages
  std::string folder;
  std::optional<std::vector<SceneMapPath>> mapPaths;  // resolved
  int screenDepth = 32;
  std::vector<ScriptAnswer> answers;
  std::vector<ScriptAction> actions;  // "figures" already expanded into actions
  std::vector<ScriptCamera> cameras;
  std::vector<ScriptLight> lights;
  std::vector<ScriptObject> objects;
  std::optional<ScriptRender> render;
};

// The class display name of the figure object ("figures" creates it).
constexpr const char* kFigureClassName = "ambrel";

// Reads and checks |path|. Throws UsageError naming the file and the place.
SceneScript ReadSceneScript(const std::string& path);

// Builds what the script holds in the running host: the screen depth, the
// queued answers, the objects, cameras and lights, then the actions in
// order; then runs |atEnd| (when given) with the command panel as the
// actions left it, and leaves creation mode. Throws UsageError (a name that
// does not exist, a control that is not there) or std::runtime_error (an
// action the host refused) naming the place. A "set" or "button" on a
// closed rollup opens it first, as a user would.
void PerformSceneScript(const SceneScript& script, const std::function<void()>& atEnd = {});
