/*
 * Turns a JSON scene script into a checked SceneScript and then carries it out in the host.
 * ReadSceneScript parses the text and passes each section through a Reader, which stops at the
 * first fault with an error naming the file and the place in it, so nothing is built from a script
 * that fails these checks. PerformSceneScript then works on the host's shared state in a fixed
 * order: screen depth, queued message box answers, the listed objects, cameras and lights, the
 * actions, and last the caller's callback. Actions run in script order against the command panel
 * current at that moment, so each depends on what earlier ones left open or selected. Figures are
 * no separate mechanism: reading expands them into ordinary actions appended after the script's
 * own.
 */
#include "scene_script.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "camera.h"
#include "classdesc.h"
#include "cli.h"
#include "command_panel.h"
#include "creation_mode.h"
#include "inode.h"
#include "interface.h"
#include "json_text.h"
#include "light.h"
#include "message_value.h"
#include "platform/controls.h"
#include "platform/dialog.h"
#include "platform/display.h"
#include "platform/ini.h"
#include "platform/resources.h"
#include "platform/responder.h"
#include "platform/window.h"
#include "primitives.h"
#include "render_loop.h"
#include "scene_nodes.h"
#include "scene_render.h"
#include "render_output.h"
#include "stdmat.h"
#include "viewport.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The default bound, either side of zero, for numbers that give no range of their own: positions,
// directions, sizes and the values put into controls.
constexpr double kMaxCoordinate = 1e7;
// Taken from the render limits, so a script's frames and image sides are held to the same range as
// the command line's.
constexpr int kMaxFrame = kMaxRenderFrame;
constexpr int kMaxImageSide = kMaxRenderSide;

// Reads one script, naming the place of every fault.
class Reader {
 public:
  Reader(std::string file, std::string folder) : file_(std::move(file)), folder_(std::move(folder)) {}

  // Throws, so callers can go on using a value after the check without a return path. A field of
  // view of 200 in scene.json gives "scene.json: cameras[0].fov: expected a number from 1 to 170".
  [[noreturn]] void Fail(const std::string& where, const std::string& what) const {
    throw UsageError(MessageValue(file_) + ": " + where + ": " + what);
  }

  // |j| is an object whose keys are all among |allowed|.
  void Object(const json& j, const std::string& where, std::initializer_list<const char*> allowed) const {
    // Must run before an object's keys are read: it is what turns a misspelt optional key into an
    // error instead of a silently used default. A new key therefore has to be added both here, in
    // the caller's list, and where it is read.
    if (!j.is_object()) Fail(where, "expected an object");
    for (auto it = j.begin(); it != j.end(); ++it) {
      bool known = false;
      for (const char* k : allowed) known |= it.key() == k;
      if (!known) Fail(Join(where, MessageValue(it.key())), "unknown key");
    }
  }
  // Null when the key is absent. A key that is present with the JSON value null is still found,
  // which ReadRender relies on to tell a transparent background from one not given. The pointer
  // leads into |j| and lives only as long as the document.
  const json* Find(const json& j, const char* key) const {
    auto it = j.find(key);
    return it != j.end() ? &*it : nullptr;
  }
  // For required keys: |where| names the enclosing object, since the missing key has no place of
  // its own. The reference leads into |j|, as with Find.
  const json& Need(const json& j, const std::string& where, const char* key) const {
    const json* v = Find(j, key);
    if (v == nullptr) Fail(where, std::string("missing key \"") + key + "\"");
    return *v;
  }
  double Number(const json& j, const std::string& where, double min = -kMaxCoordinate, double max = kMaxCoordinate) const {
    if (!j.is_number()) Fail(where, "expected a number");
    const double v = j.get<double>();
    // NaN compares false with both bounds, so it needs the separate finite test.
    if (!std::isfinite(v) || v < min || v > max) {
      std::ostringstream o;
      o << "expected a number from " << min << " to " << max;
      Fail(where, o.str());
    }
    return v;
  }
  // Takes only numbers written as integers: 2.0 is refused although its value is whole.
  int Int(const json& j, const std::string& where, int min, int max) const {
    if (!j.is_number_integer()) Fail(where, "expected a whole number");
    // Read at 64 bits and narrowed only after the range check, so 4294967296 is refused instead of
    // wrapping to 0.
    const long long v = j.get<long long>();
    if (v < min || v > max) Fail(where, "expected a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    return static_cast<int>(v);
  }
  std::string Text(const json& j, const std::string& where, bool allowEmpty = false) const {
    if (!j.is_string()) Fail(where, "expected a text");
    std::string s = j.get<std::string>();
    if (s.empty() && !allowEmpty) Fail(where, "expected a text that is not empty");
    return s;
  }
  bool Bool(const json& j, const std::string& where) const {
    if (!j.is_boolean()) Fail(where, "expected true or false");
    return j.get<bool>();
  }
  const json& Array(const json& j, const std::string& where) const {
    if (!j.is_array()) Fail(where, "expected a list");
    return j;
  }
  // Insists on exactly |n| entries and holds each to the same range. A bad entry is reported with
  // its index, as in "objects[0].size[1]".
  std::vector<double> Numbers(const json& j, const std::string& where, std::size_t n, double min = -kMaxCoordinate,
                              double max = kMaxCoordinate) const {
    if (!j.is_array() || j.size() != n) Fail(where, "expected " + std::to_string(n) + " numbers");
    std::vector<double> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(Number(j[i], Index(where, i), min, max));
    return out;
  }
  Point3 Point(const json& j, const std::string& where) const {
    const std::vector<double> v = Numbers(j, where, 3);
    return Point3(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
  }
  // Channels run from 0 to 1, not 0 to 255.
  Color Rgb(const json& j, const std::string& where) const {
    const std::vector<double> v = Numbers(j, where, 3, 0.0, 1.0);
    return Color(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
  }
  // A relative path is taken from the script's folder, not the working directory. Normalising
  // works on the text alone: with the script in /s, "maps/../a.png" becomes /s/a.png without the
  // disk being asked, so the file need not exist.
  std::string Path(const json& j, const std::string& where) const {
    const fs::path p(Text(j, where));
    return (p.is_absolute() ? p : fs::path(folder_) / p).lexically_normal().string();
  }

  static std::string Join(const std::string& where, const std::string& key) { return where.empty() ? key : where + "." + key; }
  static std::string Index(const std::string& where, std::size_t i) { return where + "[" + std::to_string(i) + "]"; }

 private:
  // The script's path as the caller gave it, used in messages; the folder below is absolute and
  // used to resolve paths.
  std::string file_;
  std::string folder_;
};

// Reads one action, an object whose single key is the kind. The fields of ScriptAction are shared
// between kinds: |name| is a class for "create", a category for "choose", a rollup title for "set"
// and "button", a node for "select" and the source path for "copyFile", whose destination goes
// into |entry|.
ScriptAction ReadAction(const Reader& r, const json& j, const std::string& where) {
  if (!j.is_object() || j.size() != 1) r.Fail(where, "expected an object with one key");
  const std::string key = j.begin().key();
  const json& v = j.begin().value();
  const std::string at = Reader::Join(where, MessageValue(key));
  ScriptAction a;
  // Kept with the action so that a failure while performing it can still name its place in the
  // script.
  a.where = at;
  if (key == "create") {
    a.kind = ScriptAction::Kind::kCreate;
    a.name = r.Text(v, at);
  } else if (key == "choose") {
    a.kind = ScriptAction::Kind::kChoose;
    r.Object(v, at, {"category", "entry"});
    a.name = r.Text(r.Need(v, at, "category"), Reader::Join(at, "category"));
    a.entry = r.Text(r.Need(v, at, "entry"), Reader::Join(at, "entry"));
  } else if (key == "set" || key == "button") {
    a.kind = key == "set" ? ScriptAction::Kind::kSet : ScriptAction::Kind::kButton;
    if (key == "set") {
      r.Object(v, at, {"rollup", "control", "value"});
    } else {
      r.Object(v, at, {"rollup", "control"});
    }
    a.name = r.Text(r.Need(v, at, "rollup"), Reader::Join(at, "rollup"));
    const json& c = r.Need(v, at, "control");
    // An id is kept as decimal text, so 1007 and "1007" mean the same control. FindControl tells
    // ids from labels by their being all digits.
    if (c.is_number_integer()) {
      a.control = std::to_string(r.Int(c, Reader::Join(at, "control"), 0, 65535));
    } else {
      a.control = r.Text(c, Reader::Join(at, "control"));
    }
    if (key == "set") {
      const json& value = r.Need(v, at, "value");
      // true and false become 1 and 0, so a check box can be set with either form.
      a.value = value.is_boolean() ? (value.get<bool>() ? 1.0 : 0.0) : r.Number(value, Reader::Join(at, "value"));
    }
  } else if (key == "place") {
    a.kind = ScriptAction::Kind::kPlace;
    r.Object(v, at, {"press", "drag", "release"});
    a.press = r.Point(r.Need(v, at, "press"), Reader::Join(at, "press"));
    a.release = r.Point(r.Need(v, at, "release"), Reader::Join(at, "release"));
    // Optional: without it, or with an empty list, the placement goes from press to release with
    // no points between.
    if (const json* d = r.Find(v, "drag")) {
      const std::string dw = Reader::Join(at, "drag");
      r.Array(*d, dw);
      for (std::size_t i = 0; i < d->size(); ++i) a.drag.push_back(r.Point((*d)[i], Reader::Index(dw, i)));
    }
  } else if (key == "endCreate") {
    a.kind = ScriptAction::Kind::kEndCreate;
    // The action carries no data, so true is the only value with a meaning; false is refused
    // rather than ignored.
    if (!r.Bool(v, at)) r.Fail(at, "expected true");
  } else if (key == "select") {
    a.kind = ScriptAction::Kind::kSelect;
    a.name = r.Text(v, at);
  } else if (key == "copyFile") {
    a.kind = ScriptAction::Kind::kCopyFile;
    r.Object(v, at, {"from", "to"});
    a.name = r.Path(r.Need(v, at, "from"), Reader::Join(at, "from"));
    a.entry = r.Path(r.Need(v, at, "to"), Reader::Join(at, "to"));
  } else if (key == "time") {
    a.kind = ScriptAction::Kind::kTime;
    a.frame = r.Int(v, at, 0, kMaxFrame);
  } else {
    r.Fail(at, "unknown action");
  }
  return a;
}

// "figures": each one a creation, a choice, a height and a placement.
void ReadFigure(const Reader& r, const json& j, const std::string& where, std::vector<ScriptAction>& out) {
  // Expands one figure into the actions a user's steps would give, appended to |out|, so
  // PerformSceneScript needs no case for figures.
  r.Object(j, where, {"content", "at", "towards", "height"});
  const json& content = r.Need(j, where, "content");
  const std::string cw = Reader::Join(where, "content");
  r.Object(content, cw, {"category", "entry"});
  ScriptAction create;
  create.kind = ScriptAction::Kind::kCreate;
  create.where = where;
  create.name = kFigureClassName;
  ScriptAction choose;
  choose.kind = ScriptAction::Kind::kChoose;
  choose.where = cw;
  choose.name = r.Text(r.Need(content, cw, "category"), Reader::Join(cw, "category"));
  choose.entry = r.Text(r.Need(content, cw, "entry"), Reader::Join(cw, "entry"));
  ScriptAction place;
  place.kind = ScriptAction::Kind::kPlace;
  place.where = where;
  place.press = r.Point(r.Need(j, where, "at"), Reader::Join(where, "at"));
  place.release = r.Point(r.Need(j, where, "towards"), Reader::Join(where, "towards"));
  // The order matters: Place needs the creation mode that the first action enters, and the choice
  // and the height are made in the panel before the figure is placed.
  out.push_back(create);
  out.push_back(choose);
  if (const json* h = r.Find(j, "height")) {
    ScriptAction set;
    set.kind = ScriptAction::Kind::kSet;
    set.where = Reader::Join(where, "height");
    // Matched against the panel by FindRollup and FindControl, so these texts must agree with the
    // rollup's title and its label, with or without the label's colon.
    set.name = "Parameters";
    set.control = "Height";
    set.value = r.Number(*h, set.where, 0.0, kMaxCoordinate);
    out.push_back(set);
  }
  out.push_back(place);
}

ScriptCamera ReadCamera(const Reader& r, const json& j, const std::string& where) {
  r.Object(j, where, {"name", "position", "target", "fov", "keys"});
  ScriptCamera c;
  c.name = r.Text(r.Need(j, where, "name"), Reader::Join(where, "name"));
  c.position = r.Point(r.Need(j, where, "position"), Reader::Join(where, "position"));
  c.target = r.Point(r.Need(j, where, "target"), Reader::Join(where, "target"));
  if (const json* f = r.Find(j, "fov")) c.fovDegrees = static_cast<float>(r.Number(*f, Reader::Join(where, "fov"), 1.0, 170.0));
  // A camera at its own target has no viewing direction, so LookAtTransform would have nothing to
  // aim along. The keys below are held to the same rule.
  if ((c.target - c.position).Length() == 0.0f) r.Fail(where, "the target is the camera's own position");
  if (const json* keys = r.Find(j, "keys")) {
    const std::string kw = Reader::Join(where, "keys");
    r.Array(*keys, kw);
    for (std::size_t i = 0; i < keys->size(); ++i) {
      const std::string at = Reader::Index(kw, i);
      r.Object((*keys)[i], at, {"frame", "position", "target"});
      ScriptCameraKey k;
      k.frame = r.Int(r.Need((*keys)[i], at, "frame"), Reader::Join(at, "frame"), 0, kMaxFrame);
      k.position = r.Point(r.Need((*keys)[i], at, "position"), Reader::Join(at, "position"));
      k.target = r.Point(r.Need((*keys)[i], at, "target"), Reader::Join(at, "target"));
      if ((k.target - k.position).Length() == 0.0f) r.Fail(at, "the target is the camera's own position");
      // Strictly rising frames: 0, 10, 20 is accepted, 0, 10, 10 is not. Each key can thus be
      // compared with the last one alone, and no two keys of a camera fall on one frame.
      if (!c.keys.empty() && k.frame <= c.keys.back().frame) r.Fail(Reader::Join(at, "frame"), "keys must follow each other in time");
      c.keys.push_back(k);
    }
  }
  return c;
}

// What is required depends on the type: a directional light needs a direction and an omni light a
// position. A directional light without a position keeps the default of ScriptLight.
ScriptLight ReadLight(const Reader& r, const json& j, const std::string& where) {
  r.Object(j, where, {"name", "type", "position", "direction", "color", "multiplier", "shadows", "list"});
  ScriptLight l;
  l.name = r.Text(r.Need(j, where, "name"), Reader::Join(where, "name"));
  const std::string type = r.Text(r.Need(j, where, "type"), Reader::Join(where, "type"));
  if (type != "omni" && type != "directional") r.Fail(Reader::Join(where, "type"), "expected \"omni\" or \"directional\"");
  l.directional = type == "directional";
  if (const json* p = r.Find(j, "position")) l.position = r.Point(*p, Reader::Join(where, "position"));
  if (const json* d = r.Find(j, "direction")) {
    l.direction = r.Point(*d, Reader::Join(where, "direction"));
    // Only the zero vector is refused; the direction need not have length 1, as it serves as an
    // offset to a point to look at.
    if (l.direction.Length() == 0.0f) r.Fail(Reader::Join(where, "direction"), "expected a direction, not 0");
  } else if (l.directional) {
    r.Fail(where, "missing key \"direction\"");
  }
  if (!l.directional && r.Find(j, "position") == nullptr) r.Fail(where, "missing key \"position\"");
  if (const json* c = r.Find(j, "color")) l.color = r.Rgb(*c, Reader::Join(where, "color"));
  if (const json* m = r.Find(j, "multiplier")) l.multiplier = static_cast<float>(r.Number(*m, Reader::Join(where, "multiplier"), 0.0, 100.0));
  if (const json* s = r.Find(j, "shadows")) l.shadows = r.Bool(*s, Reader::Join(where, "shadows"));
  if (const json* list = r.Find(j, "list")) {
    const std::string lw = Reader::Join(where, "list");
    r.Object(*list, lw, {"mode", "names"});
    const std::string mode = r.Text(r.Need(*list, lw, "mode"), Reader::Join(lw, "mode"));
    if (mode != "exclude" && mode != "include") r.Fail(Reader::Join(lw, "mode"), "expected \"exclude\" or \"include\"");
    // Set even when |names| is empty, so a list that names nothing still reaches the light with
    // its mode. The names are not checked against the script's objects, so they may name nodes
    // that only the actions create.
    l.hasList = true;
    l.include = mode == "include";
    const std::string nw = Reader::Join(lw, "names");
    const json& names = r.Array(r.Need(*list, lw, "names"), nw);
    for (std::size_t i = 0; i < names.size(); ++i) l.names.push_back(r.Text(names[i], Reader::Index(nw, i)));
  }
  return l;
}

ScriptObject ReadObject(const Reader& r, const json& j, const std::string& where) {
  r.Object(j, where, {"type", "name", "size", "position", "color"});
  ScriptObject o;
  const std::string type = r.Text(r.Need(j, where, "type"), Reader::Join(where, "type"));
  if (type != "plane" && type != "box") r.Fail(Reader::Join(where, "type"), "expected \"plane\" or \"box\"");
  o.box = type == "box";
  o.name = r.Text(r.Need(j, where, "name"), Reader::Join(where, "name"));
  // A plane takes width and length, a box also height. Zero is accepted, negative sizes are not.
  const std::vector<double> size = r.Numbers(r.Need(j, where, "size"), Reader::Join(where, "size"), o.box ? 3 : 2, 0.0);
  o.width = static_cast<float>(size[0]);
  o.length = static_cast<float>(size[1]);
  if (o.box) o.height = static_cast<float>(size[2]);
  if (const json* p = r.Find(j, "position")) o.position = r.Point(*p, Reader::Join(where, "position"));
  if (const json* c = r.Find(j, "color")) o.color = r.Rgb(*c, Reader::Join(where, "color"));
  return o;
}

// Checks the output as far as it can be checked ahead, so that a bad folder, format or size ends
// the run before the scene is built. The camera's name is checked by ReadSceneScript, which knows
// the cameras.
ScriptRender ReadRender(const Reader& r, const json& j, const std::string& where) {
  r.Object(j, where, {"camera", "size", "frames", "output", "background", "samples"});
  ScriptRender out;
  out.camera = r.Text(r.Need(j, where, "camera"), Reader::Join(where, "camera"));
  if (const json* s = r.Find(j, "size")) {
    const std::string sw = Reader::Join(where, "size");
    if (!s->is_array() || s->size() != 2) r.Fail(sw, "expected 2 numbers");
    out.width = r.Int((*s)[0], Reader::Index(sw, 0), 1, kMaxImageSide);
    out.height = r.Int((*s)[1], Reader::Index(sw, 1), 1, kMaxImageSide);
  }
  if (const json* f = r.Find(j, "frames")) {
    const std::string fw = Reader::Join(where, "frames");
    if (!f->is_array() || f->size() != 2) r.Fail(fw, "expected 2 numbers");
    out.firstFrame = r.Int((*f)[0], Reader::Index(fw, 0), 0, kMaxFrame);
    out.lastFrame = r.Int((*f)[1], Reader::Index(fw, 1), 0, kMaxFrame);
    if (out.lastFrame < out.firstFrame) r.Fail(fw, "the last frame comes before the first");
  }
  out.output = r.Path(r.Need(j, where, "output"), Reader::Join(where, "output"));
  // The output path is absolute by now, so its parent is a real folder to test. Creating a file in
  // a folder takes both write and search permission on it, hence the two access flags.
  const fs::path folder = fs::path(out.output).parent_path();
  std::error_code ec;  // a name too long for the file system is a folder that cannot be written
  if (!fs::is_directory(folder, ec) || ::access(folder.c_str(), W_OK | X_OK) != 0)
    r.Fail(Reader::Join(where, "output"), "the folder '" + MessageValue(folder.string()) + "' cannot be written");
  // Needs the final width and height, so it has to follow the reading of "size". An empty result
  // means there is no problem.
  const std::string outputProblem = RenderOutputProblem(out.output, out.width, out.height);
  if (!outputProblem.empty()) r.Fail(Reader::Join(where, "output"), outputProblem);
  if (const json* b = r.Find(j, "background")) {
    // null asks for transparency, three numbers for a colour, and a missing key leaves the
    // defaults of ScriptRender. The colour is read only when the value is not null, as Rgb would
    // refuse null.
    out.transparent = b->is_null();
    if (!out.transparent) out.background = r.Rgb(*b, Reader::Join(where, "background"));
  }
  const std::string transparentProblem = out.transparent ? TransparentOutputProblem(out.output) : std::string();
  if (!transparentProblem.empty()) r.Fail(Reader::Join(where, "background"), transparentProblem);
  if (const json* n = r.Find(j, "samples")) out.samples = r.Int(*n, Reader::Join(where, "samples"), 1, kMaxFrameSamples);
  return out;
}

// --- performing ---

[[noreturn]] void Refuse(const std::string& where, const std::string& what) { throw UsageError(where + ": " + what); }

// Ambient and diffuse get the same colour, set at time 0.
StdMat* PlainMaterial(const std::string& name, const Color& c) {
  StdMat* m = NewDefaultStdMat();
  m->SetName(CStr(name.c_str()));
  m->SetDiffuse(c, 0);
  m->SetAmbient(c, 0);
  return m;
}

// Creates a node for each object, camera and light of the script. It runs before the actions, so
// these can select the nodes by name.
void BuildObjects(const SceneScript& s) {
  Interface* ip = GetCOREInterface();
  for (const ScriptObject& o : s.objects) {
    // The casts give both branches the one type the conditional needs; the two classes are
    // otherwise unrelated to it.
    Object* obj = o.box ? static_cast<Object*>(new BoxObject(o.width, o.length, o.height))
                        : static_cast<Object*>(new PlaneObject(o.width, o.length));
    INode* node = ip->CreateObjectNode(obj, o.name.c_str());
    Matrix3 tm;
    tm.SetTrans(o.position);
    node->SetNodeTM(0, tm);
    node->SetMtl(PlainMaterial(o.name, o.color));
  }
  for (const ScriptCamera& c : s.cameras) {
    // Scripts give degrees, the camera takes radians: 90 becomes about 1.571.
    auto* camera = NewDefaultCamera(c.fovDegrees * 3.14159265f / 180.0f);
    INode* node = ip->CreateObjectNode(camera, c.name.c_str());
    // The pose at time 0 is set first, and any keys are added on top of it.
    node->SetNodeTM(0, LookAtTransform(c.position, c.target));
    for (const ScriptCameraKey& k : c.keys) {
      // Keys are stored in ticks, not frames: at 160 ticks a frame, frame 10 lies at 1600. The
      // factor follows the scene's frame rate, so it is asked for here rather than fixed when the
      // script is read.
      const TimeValue t = static_cast<TimeValue>(k.frame) * GetTicksPerFrame();
      const Matrix3 m = LookAtTransform(k.position, k.target);
      node->SetPositionKey(t, k.position);
      // The target itself is not animated. Each key's aim is turned into a rotation, so between
      // keys the camera blends rotations and need not stay on the line between the two targets.
      node->SetRotationKey(t, Quat(m));
    }
  }
  for (const ScriptLight& l : s.lights) {
    auto* light = new GenLight(l.directional ? DIR_LIGHT : OMNI_LIGHT);
    light->SetRGBColor(0, l.color);
    light->SetIntensity(0, l.multiplier);
    light->SetShadow(l.shadows ? TRUE : FALSE);
    if (l.hasList) {
      NameTab& list = light->GetExclusionList();
      // One list serves both modes: with the flag set, the light reaches only the named nodes,
      // otherwise all but them.
      list.SetFlag(NT_INCLUDE, l.include ? TRUE : FALSE);
      for (const std::string& n : l.names) list.AddName(n.c_str());
    }
    INode* node = ip->CreateObjectNode(light, l.name.c_str());
    // A directional light is turned to look from its position along the direction. An omni light
    // shines all round and needs only the translation, which the lambda builds on the spot.
    node->SetNodeTM(0, l.directional ? LookAtTransform(l.position, l.position + l.direction) : [&] {
      Matrix3 m;
      m.SetTrans(l.position);
      return m;
    }());
  }
}

// The kinds that only show text or a frame. FindControl passes over them when it looks for
// something a user can change.
bool IsLabel(ControlKind k) {
  return k == ControlKind::LeftText || k == ControlKind::CenterText || k == ControlKind::RightText ||
         k == ControlKind::GroupBox;
}

// The rollup titled |title| in the panel now current.
HWND FindRollup(const ScriptAction& a) {
  // Looks only at the panel current now, so an action has to come after the one that brings its
  // rollup up.
  RollupPanel& panel = GetCommandPanel().Current();
  const int i = panel.FindRollup(a.name.c_str());
  if (i < 0) Refuse(a.where, "the command panel shows no rollup \"" + MessageValue(a.name) + "\"");
  return panel.Rollup(i).dialog;
}

// Whether the template text |text| names what a script calls |name|: the
// same text, or a label's text without its closing colon ("Height" for
// "Height:").
bool NamesControl(const char* text, const std::string& name) {
  // A template control may carry no text at all, and building a string from null is undefined.
  if (text == nullptr) return false;
  const std::string t(text);
  // The colon is optional in one direction only: "Height" finds "Height:", but "Height:" does not
  // find a template's "Height".
  return t == name || (!t.empty() && t.back() == ':' && t.substr(0, t.size() - 1) == name);
}

// The id of the control of |dialog| that |control| names: an id, or the
// text of a control (a check box's or button's label, or the label just in
// front of an edit field or spinner, with or without its colon). A label in
// front of an edit field whose spinner follows it names the spinner, which
// takes a number as a user drags it.
int FindControl(HWND dialog, const ScriptAction& a) {
  // All digits means an id, so a control whose label is only digits can be reached by its id but
  // not by that label.
  const std::string& c = a.control;
  if (!c.empty() && c.find_first_not_of("0123456789") == std::string::npos) {
    // Control ids are 16-bit: a longer number names no control (and would
    // not fit an int).
    const int id = c.size() <= 5 ? std::stoi(c) : -1;
    // Five digits reach at most 99999, which fits an int; longer text has become -1 and is refused
    // here, as is an id the dialog does not have.
    if (id < 0 || GetDlgItem(dialog, id) == nullptr)
      Refuse(a.where, "the rollup \"" + MessageValue(a.name) + "\" has no control " + MessageValue(c));
    return id;
  }
  // Labels are compared with the dialog's template rather than its live windows, because the
  // template's order shows which control follows a label. Without a template, the search falls
  // through to the refusal at the end.
  const ResDialog* t = FindDialogTemplate(GetDialogModule(dialog), GetDialogTemplateId(dialog));
  if (t != nullptr) {
    const int n = static_cast<int>(t->controlCount);
    for (int i = 0; i < n; ++i) {
      const ResControl& rc = t->controls[i];
      // The first match in template order that leads to a usable control wins. A matching label
      // with nothing changeable after it does not end the search.
      if (!NamesControl(rc.text, c)) continue;
      if (rc.id >= 0 && !IsLabel(rc.kind)) return rc.id;
      // A label: the control after it that can be changed.
      for (int k = i + 1; k < n; ++k) {
        const ResControl& next = t->controls[k];
        if (next.id < 0 || IsLabel(next.kind)) continue;
        // For "Height:" followed by an edit field 1001 and a spinner 1002 this gives 1002. The
        // index test comes before the look at the next entry, since the edit field may be the
        // template's last control.
        if (next.kind == ControlKind::CustEdit && k + 1 < n && t->controls[k + 1].kind == ControlKind::Spinner &&
            t->controls[k + 1].id >= 0) {
          return t->controls[k + 1].id;
        }
        return next.id;
      }
    }
  }
  // Refuse does not return, which is why the function can end here without a value.
  Refuse(a.where, "the rollup \"" + MessageValue(a.name) + "\" has no control \"" + MessageValue(c) + "\"");
}

// The rollup |a| names, opened first when it is closed, as a user clicks a
// closed rollup's title before using its controls.
HWND OpenRollup(const ScriptAction& a) {
  // Refuses when there is no such rollup, so the handle returned belongs to one the panel shows.
  HWND dialog = FindRollup(a);
  RollupPanel& panel = GetCommandPanel().Current();
  if (!panel.IsRollupOpen(dialog)) panel.SetRollupOpen(dialog, true);
  return dialog;
}

std::string NumberText(double v) {
  std::ostringstream o;
  // Nine significant digits, enough to tell any two floats apart. The default of six would turn
  // 1234.5678 into 1234.57 and 10000000 into 1e+07.
  o.precision(9);
  o << v;
  return o.str();
}

// A change the dialog turns down is a failure of the run, not a fault in how the script is
// written, so it throws a runtime_error with the dialog's reason where Refuse throws a UsageError.
void Change(HWND dialog, const ScriptAction& a, const ControlChange& change) {
  std::string why;
  if (!ApplyUserChange(dialog, change, &why)) throw std::runtime_error(a.where + ": " + why);
}

// Picks |a.name| in the drop-down and then |a.entry| in the list box of the
// "Content Type" rollup, as a user would.
void Choose(const ScriptAction& a) {
  RollupPanel& panel = GetCommandPanel().Current();
  const int i = panel.FindRollup("Content Type");
  if (i < 0) Refuse(a.where, "the command panel shows no rollup \"Content Type\"");
  HWND dialog = panel.Rollup(i).dialog;
  const ResDialog* t = FindDialogTemplate(GetDialogModule(dialog), GetDialogTemplateId(dialog));
  int dropDown = -1, list = -1;
  // Finds the two controls by kind, not by id or label: the first combo box and the first list box
  // of the template. The null test in the condition leaves both at -1 when there is no template.
  for (int k = 0; t != nullptr && k < static_cast<int>(t->controlCount); ++k) {
    if (t->controls[k].kind == ControlKind::ComboBox && dropDown < 0) dropDown = t->controls[k].id;
    if (t->controls[k].kind == ControlKind::ListBox && list < 0) list = t->controls[k].id;
  }
  if (dropDown < 0 || list < 0) Refuse(a.where, "the \"Content Type\" rollup has no drop-down and list");
  // Selects by text. The dialog's own reason is replaced by a message naming the missing text,
  // since that is what the script's writer can correct.
  auto pick = [&](int id, const std::string& text, const char* what) {
    ControlChange change;
    change.id = id;
    change.text = text;
    std::string why;
    if (!ApplyUserChange(dialog, change, &why)) Refuse(a.where, std::string("no ") + what + " \"" + MessageValue(text) + "\"");
  };
  // The drop-down goes first, so the entry is looked for in the list as the chosen category leaves
  // it.
  pick(dropDown, a.name, "content type");
  pick(list, a.entry, "entry");
}

}  // namespace

// Reads and checks the whole script without touching the scene. Sections are read in a fixed
// order, whatever their order in the file, because later checks use earlier results.
SceneScript ReadSceneScript(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read the script '" + MessageValue(path) + "'");
  // The extra parentheses round the first argument keep this from being parsed as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw UsageError("cannot read the script '" + MessageValue(path) + "'");
  SceneScript s;
  s.file = path;
  // Made absolute so that paths resolved from it do not depend on the working directory.
  s.folder = fs::absolute(fs::path(path)).parent_path().string();
  const Reader r(path, s.folder);
  json j;
  JsonTextFault fault;
  if (!ParseJsonText(text, &j, &fault)) {
    // Text that is not JSON has no key or index to point at, so it gets a message of its own.
    // Other faults go through Fail with their place, or "the script" when they have none.
    if (fault.syntax) throw UsageError(MessageValue(path) + ": not JSON: " + fault.what);
    r.Fail(fault.place.empty() ? "the script" : fault.place, fault.what);
  }
  r.Object(j, "the script", {"mapPaths", "screenDepth", "answers", "actions", "figures", "cameras", "lights", "objects", "render"});
  if (const json* m = r.Find(j, "mapPaths")) {
    r.Array(*m, "mapPaths");
    std::vector<SceneMapPath> dirs;
    for (std::size_t i = 0; i < m->size(); ++i) {
      const std::string where = Reader::Index("mapPaths", i);
      SceneMapPath dir;
      // Noted from the text as written, because Path makes every folder absolute and the
      // difference would be lost.
      dir.relative = fs::path(r.Text((*m)[i], where)).is_relative();
      dir.folder = r.Path((*m)[i], where);
      dirs.push_back(std::move(dir));
    }
    if (dirs.size() > 998) r.Fail("mapPaths", "at most 998 folders");
    s.mapPaths = dirs;
  }
  if (const json* d = r.Find(j, "screenDepth")) {
    s.screenDepth = r.Int(*d, "screenDepth", 8, 32);
    // The range above still lets 12 through, so the four depths are checked by value.
    if (s.screenDepth != 8 && s.screenDepth != 16 && s.screenDepth != 24 && s.screenDepth != 32)
      r.Fail("screenDepth", "expected 8, 16, 24 or 32");
  }
  if (const json* a = r.Find(j, "answers")) {
    r.Array(*a, "answers");
    for (std::size_t i = 0; i < a->size(); ++i) {
      const std::string at = Reader::Index("answers", i);
      r.Object((*a)[i], at, {"caption", "button"});
      ScriptAnswer ans;
      if (const json* c = r.Find((*a)[i], "caption")) ans.caption = r.Text(*c, Reader::Join(at, "caption"));
      ans.button = r.Text(r.Need((*a)[i], at, "button"), Reader::Join(at, "button"));
      // Held to these four labels here, because PerformSceneScript hands the button to
      // ParseResponderAnswer without looking at the outcome.
      if (ans.button != "OK" && ans.button != "Yes" && ans.button != "No" && ans.button != "Cancel")
        r.Fail(Reader::Join(at, "button"), "expected \"OK\", \"Yes\", \"No\" or \"Cancel\"");
      s.answers.push_back(ans);
    }
  }
  if (const json* a = r.Find(j, "actions")) {
    r.Array(*a, "actions");
    for (std::size_t i = 0; i < a->size(); ++i) s.actions.push_back(ReadAction(r, (*a)[i], Reader::Index("actions", i)));
  }
  if (const json* f = r.Find(j, "figures")) {
    r.Array(*f, "figures");
    // Appended to the same list, so figures come after all of the script's actions wherever
    // "figures" stands in the file.
    for (std::size_t i = 0; i < f->size(); ++i) ReadFigure(r, (*f)[i], Reader::Index("figures", i), s.actions);
    ScriptAction end;
    end.kind = ScriptAction::Kind::kEndCreate;
    end.where = "figures";
    // One action ends creation mode after the last figure. An empty list adds none, so it leaves
    // the mode as the script's own actions set it.
    if (!f->empty()) s.actions.push_back(end);
  }
  // Cameras, lights and objects: lists of named things, no name used twice
  // across the three.
  std::set<std::string> names;
  // Shared by the three lists, whose element types and readers differ. The name set is common to
  // them: a camera "A" followed by an object "A" fails at "objects[0]", the later of the two.
  auto readNamed = [&](const char* key, auto& out, auto read) {
    const json* list = r.Find(j, key);
    if (list == nullptr) return;
    r.Array(*list, key);
    for (std::size_t i = 0; i < list->size(); ++i) {
      const std::string where = Reader::Index(key, i);
      out.push_back(read(r, (*list)[i], where));
      if (!names.insert(out.back().name).second)
        r.Fail(where, "the name \"" + MessageValue(out.back().name) + "\" is used twice");
    }
  };
  readNamed("cameras", s.cameras, ReadCamera);
  readNamed("lights", s.lights, ReadLight);
  readNamed("objects", s.objects, ReadObject);
  // Has to follow the cameras, as the render must name one of them. Only cameras listed in the
  // script count.
  if (const json* rj = r.Find(j, "render")) {
    s.render = ReadRender(r, *rj, "render");
    bool found = false;
    for (const ScriptCamera& c : s.cameras) found |= c.name == s.render->camera;
    if (!found) r.Fail("render.camera", "no camera is named \"" + MessageValue(s.render->camera) + "\"");
  }
  return s;
}

// Carries out a script that ReadSceneScript has checked. A step that fails throws and ends the run
// there; what earlier steps did to the scene is not undone.
void PerformSceneScript(const SceneScript& script, const std::function<void()>& atEnd) {
  SetScreenBitsPerPixel(script.screenDepth);
  // Queued before any step that could raise a message box, in the script's order.
  for (const ScriptAnswer& a : script.answers) {
    ResponderAnswer answer;
    std::string error;
    ParseResponderAnswer(a.button, &answer, &error);
    answer.caption = a.caption;
    QueueResponderAnswer(answer);
  }
  BuildObjects(script);

  Interface* ip = GetCOREInterface();
  // One object for the whole run, since the mode spans actions: "create" enters it, placements use
  // it and "endCreate" leaves it.
  CreationMode creation;
  for (const ScriptAction& a : script.actions) {
    switch (a.kind) {
      case ScriptAction::Kind::kCreate: {
        ClassDesc* desc = nullptr;
        // Compares display names, and does not stop at the first match, so the last class with the
        // name is taken.
        for (ClassDesc* d : CreatableClasses()) {
          if (a.name == d->ClassDisplayName()) desc = d;
        }
        if (desc == nullptr) Refuse(a.where, "the creation panel offers no class \"" + MessageValue(a.name) + "\"");
        std::string error;
        if (!creation.Enter(desc, &error)) throw std::runtime_error(a.where + ": " + error);
        break;
      }
      case ScriptAction::Kind::kChoose:
        Choose(a);
        break;
      case ScriptAction::Kind::kSet: {
        HWND dialog = OpenRollup(a);
        ControlChange change;
        change.id = FindControl(dialog, a);
        change.value = a.value;
        // An edit field takes the number as a text typed and confirmed.
        if (GetControlKind(GetDlgItem(dialog, change.id)) == ControlKind::CustEdit) change.text = NumberText(a.value);
        Change(dialog, a, change);
        break;
      }
      case ScriptAction::Kind::kButton: {
        HWND dialog = OpenRollup(a);
        std::string why;
        if (!PressDialogButton(dialog, FindControl(dialog, a), &why)) throw std::runtime_error(a.where + ": " + why);
        break;
      }
      case ScriptAction::Kind::kPlace: {
        // Checked before the viewport is touched, so this refusal leaves the view alone.
        if (!creation.Active()) Refuse(a.where, "a placement needs creation mode (\"create\" first)");
        PlacementResult result;
        INode* node = nullptr;
        std::string error;
        // The script's points are placed where it says, as a user zooms in
        // to place precisely: for the placement the viewport looks straight
        // down on the press point at 1/256 unit a pixel, without grid snap;
        // it is put back afterwards.
        ViewExp* vpt = ip->GetActiveViewport();
        const ViewExp saved = *vpt;
        vpt->SetViewCamera(nullptr);
        vpt->SetPerspective(FALSE);
        vpt->SetGridSnap(FALSE);
        // The axes are unrotated and the offset centres the view on the press point: with a press
        // at (10, 20), the ground point (10, 20, 0) lands at (0, 0, -1000), in front of a view
        // that looks along negative z.
        vpt->SetViewTM(Matrix3(Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1), Point3(-a.press.x, -a.press.y, -1000)));
        // A viewport 512 pixels wide shows 2 units, which makes a pixel 1/256 unit whatever the
        // window's size.
        vpt->SetOrthoWidth(static_cast<float>(vpt->Width()) / 256.0f);
        // The outcome is only noted here and reported after the view is restored and released, so
        // a placement that fails does not leave the viewport zoomed in.
        const bool placed = creation.Place(a.press, a.drag, a.release, &result, &node, &error);
        *vpt = saved;
        ip->ReleaseViewport(vpt);
        if (!placed) throw std::runtime_error(a.where + ": " + error);
        break;
      }
      case ScriptAction::Kind::kEndCreate:
        creation.Leave();
        break;
      case ScriptAction::Kind::kSelect: {
        // Searches from the root, so it finds nodes built from the script's lists as well as those
        // placed by earlier actions.
        INode* node = FindNodeNamed(ip->GetRootNode(), a.name);
        if (node == nullptr) Refuse(a.where, "no node is named \"" + MessageValue(a.name) + "\"");
        SelectForModify(node, &creation);
        break;
      }
      case ScriptAction::Kind::kCopyFile: {
        // What a user does beside the host (adding content to a map
        // folder); a file already at the destination is never replaced.
        std::error_code ec;
        // If this test itself fails, exists gives false and the copy is tried. copy_file without
        // options reports an error for a file that is already there, so it is still not
        // overwritten.
        if (fs::exists(a.entry, ec)) Refuse(a.where, "'" + MessageValue(a.entry) + "' exists already; it is not replaced");
        if (!fs::copy_file(a.name, a.entry, ec)) {
          throw std::runtime_error(a.where + ": cannot copy '" + MessageValue(a.name) + "' to '" + MessageValue(a.entry) +
                                   "': " + ec.message());
        }
        break;
      }
      case ScriptAction::Kind::kTime:
        // From frames to ticks at the scene's current rate, as for camera keys.
        ip->SetTime(static_cast<TimeValue>(a.frame) * GetTicksPerFrame());
        break;
    }
  }
  // Runs before creation mode is left, so the callback meets the scene and panel as the last
  // action left them. Calling an empty function would throw, hence the test.
  if (atEnd) atEnd();
  // Ends a creation mode the script left open. It is also reached after an "endCreate", so leaving
  // twice has to stay harmless.
  creation.Leave();
}
