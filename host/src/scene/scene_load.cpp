// Loading a scene file: reading the document, then its three steps (plan,
// create, settle), with everything made freed again when a step fails; and
// reading only the map paths a scene records.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "interval.h"
#include "json_text.h"
#include "message_value.h"
#include "platform/file_io.h"
#include "scene_io.h"
#include "scene_load.h"

using nlohmann::json;
namespace fs = std::filesystem;
using scenefile::LoadHolder;
using scenefile::LoadState;

namespace {

// Reads the scene file at |path| as one JSON document. Only a regular file
// of at most 256 MiB is a scene file; a FIFO or a device at the path is
// refused without waiting on it.
bool ReadSceneDocument(const std::string& path, json* doc, std::string& error) {
  std::int64_t size = 0;
  const int fd = OpenRegularFile(path.c_str(), &size);
  if (fd < 0) {
    if (errno == EISDIR || errno == EINVAL) {
      error = MessageValue(path) + ": not a scene file (not a regular file or larger than 256 MiB)";
    } else {
      error = MessageValue(path) + ": cannot open: " + std::strerror(errno);
    }
    return false;
  }
  constexpr std::int64_t kMaxSceneBytes = std::int64_t{256} << 20;
  FileHandle in(ReadStreamOf(fd));
  if (!in || size > kMaxSceneBytes) {
    error = in ? MessageValue(path) + ": not a scene file (not a regular file or larger than 256 MiB)"
               : MessageValue(path) + ": cannot open: " + std::strerror(errno);
    return false;
  }
  std::string text(static_cast<std::size_t>(size), '\0');
  text.resize(std::fread(&text[0], 1, text.size(), in.get()));
  if (std::ferror(in.get())) {
    error = MessageValue(path) + ": cannot read: " + std::strerror(errno);
    return false;
  }
  in.reset();
  JsonTextFault fault;
  if (ParseJsonText(text, doc, &fault)) return true;
  if (fault.syntax) {
    error = MessageValue(path) + ": not a complete scene file: " + fault.what;
  } else {
    error = MessageValue(path) + ": " + (fault.place.empty() ? std::string() : fault.place + ": ") + fault.what;
  }
  return false;
}

ReferenceTarget* LoadInto(const std::string& path, const SceneClassLookup& lookup, std::string& error, LoadState& st,
                          LoadHolder*& holder) {
  json doc;
  if (!ReadSceneDocument(path, &doc, error)) return nullptr;

  scenefile::ScenePlan plan;
  if (!scenefile::PlanScene(doc, st, plan)) {
    error = st.error;
    return nullptr;
  }

  holder = new LoadHolder(plan.records.size());
  if (!scenefile::CreateRecords(plan, lookup, st, *holder)) {
    error = st.error;
    scenefile::Abandon(st, holder);
    return nullptr;
  }

  // Success: hand every record to its owner.
  ReferenceTarget* root = st.objects[plan.rootId];
  scenefile::Settle(st, *holder, plan.rootId);
  delete holder;
  holder = nullptr;
  SetTicksPerFrame(plan.ticksPerFrame);
  return root;
}

}  // namespace

ReferenceTarget* LoadScene(const std::string& path, const SceneClassLookup& lookup, std::string& error) {
  error.clear();
  LoadState st;
  st.file = path;
  LoadHolder* holder = nullptr;
  // No exception leaves the loader: a class that throws (out of memory, say)
  // fails the load like any other error, and what was made is freed.
  try {
    return LoadInto(path, lookup, error, st, holder);
  } catch (const std::exception& e) {
    error = MessageValue(path) + ": loading failed: " + e.what();
  } catch (...) {
    error = MessageValue(path) + ": loading failed";
  }
  st.callbacks.clear();
  if (holder != nullptr) {
    try {
      scenefile::Abandon(st, holder);
    } catch (...) {
    }
  }
  return nullptr;
}

bool ReadSceneMapPaths(const std::string& path, std::vector<SceneMapPath>* out, std::string& error) {
  out->clear();
  error.clear();
  json doc;
  try {
    if (!ReadSceneDocument(path, &doc, error)) return false;
    if (!doc.is_object()) {
      error = MessageValue(path) + ": not a scene file (not a JSON object)";
      return false;
    }
    const auto it = doc.find("mapPaths");
    if (it == doc.end()) return true;
    if (!it->is_array()) {
      error = MessageValue(path) + ": field \"mapPaths\" must be a list of folders";
      return false;
    }
    const fs::path sceneFolder = fs::absolute(fs::path(path)).lexically_normal().parent_path();
    for (std::size_t i = 0; i < it->size(); ++i) {
      const json& d = (*it)[i];
      if (!d.is_string() || d.get_ref<const std::string&>().empty()) {
        error = MessageValue(path) + ": mapPaths[" + std::to_string(i) + "]: expected the text of a folder";
        return false;
      }
      const fs::path folder(d.get<std::string>());
      SceneMapPath m;
      m.relative = folder.is_relative();
      m.folder = (m.relative ? sceneFolder / folder : folder).lexically_normal().string();
      out->push_back(std::move(m));
    }
    return true;
  } catch (const std::exception& e) {
    error = MessageValue(path) + ": reading its map paths failed: " + e.what();
    out->clear();
    return false;
  }
}
