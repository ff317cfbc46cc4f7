// Saving a scene file: every record reachable from the root, each class's
// fields through a JSON ISave, written beside the old file and renamed over it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "ioapi.h"
#include "message_value.h"
#include "platform/file_replace.h"
#include "scene_classes.h"
#include "scene_io.h"
#include "scene_text.h"

using nlohmann::json;
namespace fs = std::filesystem;
using scenefile::Base64;
using scenefile::NameOf;
using scenefile::TextJson;

namespace {

// Numbers the objects reachable from the root in the order they are found and writes one JSON
// record for each. SaveUnguarded walks the order list while each object's references, and its own
// Save through JsonSave, add newly met objects to the same set, so the walk ends once no record
// names a new one. A record's id is its position in that order and references are stored as ids,
// so shared and cyclic references need no special handling. WriteWhole receives the finished text
// only after every record has succeeded, and SaveScene turns exceptions into a false result with a
// message.
struct SaveSet {
  std::vector<ReferenceTarget*> order;
  std::map<ReferenceTarget*, std::size_t> ids;
  // Keeps ids[t] equal to the index of t in order. The root gets 0, the first new target 1, and
  // asking for the root again answers 0 and adds nothing. Callers turn null into JSON null before
  // coming here.
  std::size_t IdOf(ReferenceTarget* t) {
    auto it = ids.find(t);
    if (it != ids.end()) return it->second;
    ids[t] = order.size();
    order.push_back(t);
    return order.size() - 1;
  }
};

// The top of stack_ is the container now being written. Its pointers lead into the JSON tree and
// stay valid because only the innermost open container grows; a parent array may move its
// elements, but not until the child has been popped.
class JsonSave : public ISave {
 public:
  JsonSave(SaveSet& set, json& fields) : set_(set) { stack_.push_back(&fields); }

  void WriteInt(const char* key, long long value) override { Put(key, value); }
  void WriteFloat(const char* key, double value) override { Put(key, value); }
  void WriteBool(const char* key, bool value) override { Put(key, value); }
  void WriteString(const char* key, const std::string& value) override { Put(key, TextJson(value)); }
  void WriteBytes(const char* key, const void* data, std::size_t size) override {
    Put(key, Base64(static_cast<const unsigned char*>(data), size));
  }
  void WriteInts(const char* key, const std::vector<int>& values) override { Put(key, values); }
  void WriteFloats(const char* key, const std::vector<float>& values) override {
    json a = json::array();
    for (float f : values) a.push_back(static_cast<double>(f));
    Put(key, std::move(a));
  }
  void WriteStrings(const char* key, const std::vector<std::string>& values) override {
    json a = json::array();
    for (const std::string& v : values) a.push_back(TextJson(v));
    Put(key, std::move(a));
  }
  void WriteRef(const char* key, ReferenceTarget* target) override { Put(key, RefValue(target)); }
  void WriteRefs(const char* key, const std::vector<ReferenceTarget*>& targets) override {
    json a = json::array();
    for (ReferenceTarget* t : targets) a.push_back(RefValue(t));
    Put(key, std::move(a));
  }
  // Put returns the stored container, not a copy, so later writes land inside the tree:
  // BeginGroup("a"), WriteInt("x", 1), EndGroup gives {"a": {"x": 1}}.
  void BeginGroup(const char* key) override { stack_.push_back(&Put(key, json::object())); }
  void BeginList(const char* key) override { stack_.push_back(&Put(key, json::array())); }
  void EndGroup() override { Pop(); }
  void EndList() override { Pop(); }

 private:
  json RefValue(ReferenceTarget* t) { return t == nullptr ? json(nullptr) : json(set_.IdOf(t)); }
  // Inside a list the key is ignored and the value appended; inside a group a repeated key
  // replaces the earlier value.
  json& Put(const char* key, json value) {
    json& cur = *stack_.back();
    if (cur.is_array()) {
      cur.push_back(std::move(value));
      return cur.back();
    }
    json& slot = cur[key != nullptr ? key : ""];
    slot = std::move(value);
    return slot;
  }
  void Pop() {
    // The bottom entry is the record's fields object and stays, so a surplus EndGroup or EndList
    // cannot empty the stack that Put reads.
    if (stack_.size() > 1) stack_.pop_back();
  }
  SaveSet& set_;
  std::vector<json*> stack_;
};

json ClassIdJson(Class_ID c) { return json::array({c.PartA(), c.PartB()}); }

bool WriteWhole(const std::string& path, const std::string& text, std::string& error) {
  // A new file beside the old one, renamed over it in one step once complete.
  FileReplaceOptions options;
  options.mode = 0644;
  FileReplacement replacement;
  if (!replacement.Begin(path, options)) {
    error = MessageValue(path) + ": cannot create a temporary file beside it: " + std::strerror(replacement.errorNumber());
    return false;
  }
  if (std::fwrite(text.data(), 1, text.size(), replacement.file()) != text.size()) {
    // Taken before Abandon, whose cleanup may change errno; EIO stands in when a short write left
    // errno at zero.
    const int writeErrno = errno != 0 ? errno : EIO;
    replacement.Abandon();
    error = MessageValue(path) + ": writing the scene failed: " + std::strerror(writeErrno);
    return false;
  }
  if (!replacement.Commit()) {
    const std::string reason = std::strerror(replacement.errorNumber());
    if (replacement.failedStage() == FileReplacement::Stage::kReplace) {
      error = MessageValue(path) + ": cannot replace the file: " + reason;
    } else {
      error = MessageValue(path) + ": writing the scene failed: " + reason;
    }
    return false;
  }
  return true;
}

bool SaveUnguarded(const std::string& path, ReferenceTarget* root, std::string& error,
                   const std::vector<SceneMapPath>& mapPaths) {
  if (root == nullptr) {
    error = MessageValue(path) + ": no scene to save";
    return false;
  }
  SaveSet set;
  set.IdOf(root);
  json records = json::array();
  // The set grows while records are written: each Save may reach more.
  for (std::size_t k = 0; k < set.order.size(); ++k) {
    // Copied out of the vector because IdOf may grow order and move its elements during this pass.
    ReferenceTarget* t = set.order[k];
    json rec = json::object();
    rec["id"] = k;
    rec["classId"] = ClassIdJson(t->ClassIdentity());
    rec["superClassId"] = t->SuperClassIdentity();
    json refs = json::array();
    // Empty slots are written as null, so position i in refs is still slot i. These targets are
    // numbered before those that Save reaches first.
    for (int i = 0; i < t->NumRefs(); ++i) {
      ReferenceTarget* r = t->GetReference(i);
      refs.push_back(r == nullptr ? json(nullptr) : json(set.IdOf(r)));
    }
    rec["refs"] = std::move(refs);
    json ad = json::array();
    for (const AppDataChunk& c : t->AppDataChunks()) {
      ad.push_back({{"classId", ClassIdJson(c.classID)},
                    {"superClassId", c.superClassID},
                    {"subId", c.subID},
                    {"data", Base64(static_cast<const unsigned char*>(c.data), c.length)}});
    }
    rec["appData"] = std::move(ad);
    json fields = json::object();
    JsonSave saver(set, fields);
    // One failing class ends the whole save; the disk has not been touched yet.
    if (t->Save(&saver) != IO_OK) {
      error = MessageValue(path) + ": record " + std::to_string(k) + " (" + NameOf(t) + "): its class could not save itself";
      return false;
    }
    rec["fields"] = std::move(fields);
    records.push_back(std::move(rec));
  }
  json doc = {{"format", "ovl-scene"},
              {"version", kSceneFileVersion},
              {"ticksPerFrame", GetTicksPerFrame()},
              {"root", 0},
              {"records", std::move(records)}};
  if (!mapPaths.empty()) {
    // lexically_relative compares path text without asking the disk, so the scene folder must be
    // absolute and normalized first.
    const fs::path sceneFolder = fs::absolute(fs::path(path)).lexically_normal().parent_path();
    json dirs = json::array();
    for (const SceneMapPath& m : mapPaths) {
      const fs::path folder = fs::path(m.folder).lexically_normal();
      // For a scene in /a/b, the folder /a/maps becomes ../maps. When no relative form exists the
      // result is empty and the folder is written as given, normalized.
      const fs::path relative = m.relative ? folder.lexically_relative(sceneFolder) : fs::path();
      dirs.push_back(relative.empty() ? folder.string() : relative.string());
    }
    doc["mapPaths"] = std::move(dirs);
  }
  std::string text;
  try {
    text = doc.dump(1);
  } catch (const json::exception& e) {
    // Texts that are not UTF-8 cannot be written as JSON.
    error = MessageValue(path) + ": the scene holds a text that cannot be saved: " + e.what();
    return false;
  }
  text += '\n';
  return WriteWhole(path, text, error);
}

}  // namespace

bool SaveScene(const std::string& path, ReferenceTarget* root, std::string& error,
               const std::vector<SceneMapPath>& mapPaths) {
  error.clear();
  try {
    return SaveUnguarded(path, root, error, mapPaths);
  } catch (const std::exception& e) {
    error = MessageValue(path) + ": saving failed: " + e.what();
  } catch (...) {
    error = MessageValue(path) + ": saving failed";
  }
  return false;
}
