// The host's scene loader (scene_io.h) with the classes the host application
// offers (its own, and those of the modules it has loaded). What loads must
// save, and what was saved must load again: a scene the host accepted and
// wrote out is never one it then refuses.
//
// An input that begins with '{' is the scene file itself. Any other input
// describes a graph of records, which is written as a scene file: records of
// every class the host saves, with their fields as the host writes them, and
// reference slots that point wherever the input says. Byte mutations of the
// JSON text seldom make a new record or move a reference; this form makes
// every graph a few bytes away. The description:
//
//   byte 0       the number of records (modulo 12, plus one)
//   byte 1       the root record (modulo the number of records)
//   per record   a byte choosing one of the host's records (modulo their
//                number), then one byte per reference slot it has: modulo the
//                number of records plus two, a record, else an empty slot,
//                else an id no record has
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "camera.h"
#include "fuzz_support.h"
#include "inode.h"
#include "interface.h"
#include "interval.h"
#include "light.h"
#include "module_loader.h"
#include "ref.h"
#include "scene_io.h"
#include "scene_refs.h"
#include "stdmat.h"

namespace {

using nlohmann::json;

ClassDesc* HostClass(SClass_ID superClass, Class_ID classId) {
  return TheModuleLoader().FindClass(superClass, classId);
}

std::string ReadText(const std::string& path) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

// Records of every class the host saves, as it saves them: those of a scene
// made at start with nodes, a camera, both kinds of light and a material tree
// with every kind of map.
std::vector<json>& Templates() {
  static std::vector<json> templates;
  return templates;
}

void MakeTemplates() {
  Interface* ip = GetCOREInterface();
  ip->ResetScene();
  INode* root = ip->GetRootNode();
  root->AttachChild(CreateNode(NewDefaultCamera(), "camera"));
  root->AttachChild(CreateNode(NewDefaultLight(OMNI_LIGHT), "omni"));
  root->AttachChild(CreateNode(NewDefaultLight(SPOT_LIGHT), "spot"));
  INode* figure = CreateNode(nullptr, "figure");
  StdMat* standard = NewDefaultStdMat();
  BitmapTex* bitmap = NewDefaultBitmapTex();
  bitmap->SetMapName("/maps/a.ovl");
  standard->SetSubTexmap(ID_DI, bitmap);
  standard->SetSubTexmap(ID_SI, NewDefaultMixTex());
  MultiMtl* multi = NewDefaultMultiMtl();
  multi->SetNumSubMtls(1);
  multi->SetSubMtl(0, standard);
  figure->SetMtl(multi);
  root->AttachChild(figure);

  const std::string path = fuzz::ScratchPath("templates.json");
  std::string error;
  if (!SaveScene(path, root, error)) {
    std::fprintf(stderr, "cannot save the template scene: %s\n", error.c_str());
    std::abort();
  }
  ip->ResetScene();
  const json scene = json::parse(ReadText(path));
  std::remove(path.c_str());
  // Every record is kept: records of one class differ (a root node and a
  // child, the parameter blocks of a camera and of a material).
  for (const json& record : scene.at("records")) Templates().push_back(record);
}

// The scene file an input describes (see the top of this file).
std::string DescribedScene(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader in(data, size);
  const int count = in.TakeByte() % 12 + 1;
  const int root = in.TakeByte() % count;
  json records = json::array();
  for (int id = 0; id < count; ++id) {
    json record = Templates()[in.TakeByte() % Templates().size()];
    record["id"] = id;
    fuzz::RewireReferences(record, in, count);
    records.push_back(record);
  }
  const json scene = {{"format", "ovl-scene"}, {"version", kSceneFileVersion}, {"ticksPerFrame", 160},
                      {"root", root}, {"records", records}};
  return scene.dump();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeTemplates();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzz::ScratchPath("scene.json");
  static const std::string savedPath = fuzz::ScratchPath("saved.json");
  if (size > 0 && data[0] == '{') {
    fuzz::WriteScratchFile(path, data, size);
  } else {
    const std::string scene = DescribedScene(data, size);
    fuzz::WriteScratchFile(path, scene.data(), scene.size());
  }
  const int ticks = GetTicksPerFrame();

  std::string error;
  ReferenceTarget* root = LoadScene(path, HostClass, error);
  if (root == nullptr) {
    FUZZ_CHECK(!error.empty(), "a refused scene says why");
  } else {
    std::string saveError;
    const bool saved = SaveScene(savedPath, root, saveError);
    FUZZ_CHECK(saved, saveError.c_str());
    root->DeleteThis();
    std::string reloadError;
    ReferenceTarget* again = LoadScene(savedPath, HostClass, reloadError);
    FUZZ_CHECK(again != nullptr, reloadError.c_str());
    again->DeleteThis();
    std::remove(savedPath.c_str());
  }
  SetTicksPerFrame(ticks);
  return 0;
}
