/*
 * Loads a 3D model through Assimp into one flat list of triangles, each with corners, texture
 * coordinates and a material index, turned into the tools' axes. ReadModel first checks the file,
 * then walks the node tree to count and place meshes within fixed limits, then reads materials,
 * and only then copies geometry, because each mesh's coordinate channel comes from its material.
 * Textures are read on demand while materials are read; one that fails becomes a warning and
 * leaves the material its plain colour. File access goes through a handler that opens regular
 * files only. The caller's model is written only on success.
 */
#include "model_import.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include <assimp/DefaultIOSystem.h>
#include <assimp/GltfMaterial.h>
#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "photo_input.h"

namespace {

namespace fs = std::filesystem;

// Returns false so that a caller can report and leave in one statement; a null |error| just drops
// the text.
bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// stat follows symbolic links, so a link to a regular file passes while a folder, pipe or device
// does not. A null path gives false.
bool IsRegularFile(const char* path) {
  struct stat st;
  return path != nullptr && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Assimp's own file access, limited to reading regular files: a model, or a
// buffer or image it names, that is a pipe or a device is taken as missing
// rather than read (which could wait for ever).
class RegularFileIOSystem : public Assimp::DefaultIOSystem {
 public:
  bool Exists(const char* file) const override { return IsRegularFile(file); }
  Assimp::IOStream* Open(const char* file, const char* mode) override {
    // Any mode that could write ("w", "a" or a "+") is refused, so an import cannot create or
    // change a file.
    if (mode == nullptr || std::strpbrk(mode, "wa+") != nullptr || !IsRegularFile(file)) return nullptr;
    return DefaultIOSystem::Open(file, mode);
  }
};

// sRGB level (0 to 1) of a linear intensity.
float ToSrgb(float linear) {
  // Clamping first keeps the power's input from 0 to 1. The curve is a straight line near black
  // and a power above it: 0.5 linear gives 1.055 * 0.749 - 0.055, about 0.735.
  linear = std::clamp(linear, 0.0f, 1.0f);
  return linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}

std::string Lower(std::string s) {
  // The unsigned char parameter matters: tolower is undefined for the negative values a plain char
  // may hold.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// "%20" and the like in a path written as a URI.
std::string PercentDecoded(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Only a "%" with two hex digits after it is decoded; any other is kept as it stands. "a%20b"
    // becomes "a b", while "100%" is unchanged.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The textures of a model, each read once however many materials use it.
class TextureReader {
 public:
  // |scene| and |textures| are kept as pointers and must outlive the reader. Textures are only
  // ever appended, so an index once handed out stays right.
  TextureReader(const aiScene* scene, const std::string& modelPath, std::vector<ModelTexture>* textures)
      : scene_(scene), modelPath_(modelPath), folder_(fs::path(modelPath).parent_path()), textures_(textures) {}

  // The index in |textures| of the texture |name| (as a material names it),
  // read on its first use; -1 with |why| when it cannot be read.
  int Read(const std::string& name, std::string* why) {
    const aiTexture* embedded = scene_->GetEmbeddedTexture(name.c_str());
    std::string key, file;
    if (embedded != nullptr) {
      // Keyed by the texture's index in the scene, not by the name asked for, so that two names
      // for one embedded texture share a single read.
      key = "*" + std::to_string(scene_->GetEmbeddedTextureAndIndex(name.c_str()).second);
    } else {
      file = FindFile(name);
      if (file.empty()) {
        Fail(why, "texture " + name + " not found");
        return -1;
      }
      key = file;
    }
    auto found = read_.find(key);
    if (found == read_.end()) {
      Result result;
      ModelTexture texture;
      if (embedded != nullptr ? ReadEmbedded(*embedded, key, &texture, &result.why)
                              : ReadFileTexture(file, &texture, &result.why)) {
        result.index = static_cast<int>(textures_->size());
        textures_->push_back(std::move(texture));
      }
      // Failures are stored as well as successes: a second material naming the same bad texture
      // gets the same reason without another read.
      found = read_.emplace(key, std::move(result)).first;
    }
    if (found->second.index < 0) Fail(why, found->second.why);
    return found->second.index;
  }

 private:
  struct Result {
    int index = -1;
    std::string why;
  };

  // Where a texture named by the model is: its path (backslashes taken as
  // separators, a URI's escapes decoded) relative to the model's folder, or
  // failing that a file of its name beside the model.
  std::string FindFile(std::string name) const {
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.rfind("file://", 0) == 0) name = name.substr(7);
    // The name as written goes first, so a file whose real name contains "%20" is found before the
    // decoded form is tried. For each form the full path comes before the bare file name:
    // "C:\art\skin.png" ends up as skin.png beside the model if the path leads nowhere.
    for (const std::string& candidate : {name, PercentDecoded(name)}) {
      const fs::path p = candidate;
      const fs::path here = p.is_absolute() ? p : folder_ / p;
      if (IsRegularFile(here.c_str())) return here.string();
      const fs::path beside = folder_ / p.filename();
      if (!p.filename().empty() && IsRegularFile(beside.c_str())) return beside.string();
    }
    return "";
  }

  // Adds to the running total before testing it and never takes anything back, so once the limit
  // is passed every later texture is refused too. It runs after decoding, when the picture's size
  // is known.
  bool Budget(const Picture& picture, const std::string& what, std::string* why) {
    pixels_ += std::uint64_t(picture.width) * std::uint64_t(picture.height);
    if (pixels_ > kMaxModelTexturePixels)
      return Fail(why, what + ": the model's textures hold more than " + std::to_string(kMaxModelTexturePixels) +
                           " pixels in all");
    return true;
  }

  bool ReadFileTexture(const std::string& file, ModelTexture* out, std::string* why) {
    Photograph photo;
    if (!ReadPhotograph(file, &photo, why)) return false;
    out->name = file;
    out->rgba = std::move(photo.rgba);
    // A file with an alpha channel that is 255 throughout counts as having no alpha.
    out->hasAlpha = photo.hasAlpha && AnyAlpha(out->rgba);
    return Budget(out->rgba, file, why);
  }

  bool ReadEmbedded(const aiTexture& t, const std::string& key, ModelTexture* out, std::string* why) {
    out->name = modelPath_ + " (texture " + key + ")";
    // Assimp marks a compressed image by a height of 0; mWidth is then the number of bytes in
    // pcData, not a width in texels.
    if (t.mHeight == 0) {
      // A compressed image file: the format's name hints at its extension.
      std::string hint = Lower(t.achFormatHint);
      if (hint.empty() || hint.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos) hint = "png";
      Photograph photo;
      if (!ReadPhotographBytes(t.pcData, t.mWidth, out->name + "." + hint, &photo, why)) return false;
      out->rgba = std::move(photo.rgba);
      out->hasAlpha = photo.hasAlpha && AnyAlpha(out->rgba);
      return Budget(out->rgba, out->name, why);
    }
    // Texels as the model holds them: blue, green, red, alpha.
    if (t.mWidth > 65535 || t.mHeight > 65535 ||
        std::uint64_t(t.mWidth) * std::uint64_t(t.mHeight) > kMaxPhotographPixels)
      return Fail(why, out->name + ": " + std::to_string(t.mWidth) + " x " + std::to_string(t.mHeight) +
                           " texels, more than are read");
    // The checks above bound both sides and their product, so the casts to int and the buffer size
    // of four bytes per texel hold.
    const std::size_t count = std::size_t(t.mWidth) * t.mHeight;
    Picture p{static_cast<int>(t.mWidth), static_cast<int>(t.mHeight), 4, std::vector<std::uint8_t>(count * 4)};
    for (std::size_t i = 0; i < count; ++i) {
      const aiTexel& texel = t.pcData[i];
      p.pixels[i * 4] = texel.r;
      p.pixels[i * 4 + 1] = texel.g;
      p.pixels[i * 4 + 2] = texel.b;
      p.pixels[i * 4 + 3] = texel.a;
    }
    out->rgba = std::move(p);
    out->hasAlpha = AnyAlpha(out->rgba);
    return Budget(out->rgba, out->name, why);
  }

  static bool AnyAlpha(const Picture& rgba) {
    for (std::size_t i = 3; i < rgba.pixels.size(); i += 4)
      if (rgba.pixels[i] != 255) return true;
    return false;
  }

  const aiScene* scene_;
  std::string modelPath_;
  fs::path folder_;
  std::vector<ModelTexture>* textures_;
  std::map<std::string, Result> read_;
  std::uint64_t pixels_ = 0;
};

// One material of the scene, with the channel its texture coordinates come
// from.
ModelMaterial ReadMaterial(const aiMaterial& m, unsigned index, TextureReader& textures, const std::string& modelPath,
                           unsigned* uvChannel, std::vector<std::string>* warnings) {
  ModelMaterial out;
  aiString name;
  out.name = m.Get(AI_MATKEY_NAME, name) == AI_SUCCESS && name.length > 0 ? name.C_Str()
                                                                            : "material " + std::to_string(index);
  aiString alphaMode;
  // The presence of an alpha mode is what marks the material as glTF; it decides below whether
  // colours are converted from linear and whether mode and cutoff are read.
  const bool gltf = m.Get(AI_MATKEY_GLTF_ALPHAMODE, alphaMode) == AI_SUCCESS;
  aiColor4D base(0.8f, 0.8f, 0.8f, 1.0f);
  if (m.Get(AI_MATKEY_BASE_COLOR, base) != AI_SUCCESS) {
    aiColor3D diffuse(0.8f, 0.8f, 0.8f);
    // The result is not checked because |diffuse| keeps its light grey of 0.8 when the material
    // names no colour.
    m.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse);
    base = aiColor4D(diffuse.r, diffuse.g, diffuse.b, 1.0f);
    float opacity = 1;
    if (m.Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS) base.a = opacity;
  }
  // glTF's factors are linear intensities; the pictures hold sRGB levels.
  const float rgb[3] = {base.r, base.g, base.b};
  for (int c = 0; c < 3; ++c) out.colour[std::size_t(c)] = gltf ? ToSrgb(rgb[c]) : std::clamp(rgb[c], 0.0f, 1.0f);
  out.opacity = std::isfinite(base.a) ? std::clamp(base.a, 0.0f, 1.0f) : 1.0f;
  if (gltf) {
    const std::string mode = alphaMode.C_Str();
    if (mode == "OPAQUE") out.alpha = ModelMaterial::Alpha::kOpaque;
    if (mode == "MASK") out.alpha = ModelMaterial::Alpha::kMask;
    float cutoff = 0.5f;
    if (m.Get(AI_MATKEY_GLTF_ALPHACUTOFF, cutoff) == AI_SUCCESS && std::isfinite(cutoff)) out.cutoff = cutoff;
  }
  // An opaque material ignores whatever alpha its base colour carries.
  if (out.alpha == ModelMaterial::Alpha::kOpaque) out.opacity = 1;

  // Base colour is preferred and diffuse is the fallback. The first type that names a texture ends
  // the search, even if that texture then cannot be read.
  for (aiTextureType type : {aiTextureType_BASE_COLOR, aiTextureType_DIFFUSE}) {
    if (m.GetTextureCount(type) == 0) continue;
    aiString path;
    unsigned uv = 0;
    aiTextureMapMode modes[3] = {aiTextureMapMode_Wrap, aiTextureMapMode_Wrap, aiTextureMapMode_Wrap};
    if (m.GetTexture(type, 0, &path, nullptr, &uv, nullptr, nullptr, modes) != AI_SUCCESS) continue;
    *uvChannel = uv < AI_MAX_NUMBER_OF_TEXTURECOORDS ? uv : 0;
    // Repeats only if both directions wrap; one clamped or mirrored axis turns it off for both.
    // The modes start as wrap, so a material that states none repeats.
    out.repeat = modes[0] == aiTextureMapMode_Wrap && modes[1] == aiTextureMapMode_Wrap;
    std::string why;
    out.texture = textures.Read(path.C_Str(), &why);
    if (out.texture < 0)
      warnings->push_back(modelPath + ": material \"" + out.name + "\": " + why + "; drawn in its colour");
    break;
  }
  return out;
}

// A mesh placed by a node, with the node's transform to the model's space.
struct Placement {
  unsigned mesh;
  aiMatrix4x4 transform;
};

}  // namespace

bool ReadModel(const std::string& path, const ModelReadOptions& options, Model* model, std::string* error) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return Fail(error, path + ": no such file");
  if (!fs::is_regular_file(status)) return Fail(error, path + ": not a regular file");

  Assimp::Importer importer;
  importer.SetIOHandler(new RegularFileIOSystem);  // the importer owns it
  // The importer owns the scene and frees it when it goes, so everything kept has to be copied
  // into |out| before this function returns.
  const aiScene* scene = nullptr;
  try {
    // Points and lines stay in the meshes (and are passed over below): left
    // out by Assimp, a model of nothing else would be refused as unreadable
    // rather than as one without triangles.
    scene = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_TransformUVCoords | aiProcess_ValidateDataStructure);
  } catch (const std::exception& e) {
    return Fail(error, path + ": not a model that can be read: " + e.what());
  }
  if (scene == nullptr) {
    std::string why = importer.GetErrorString();
    if (why.empty()) why = "not a model that can be read";
    return Fail(error, path + ": not a model that can be read: " + why);
  }
  const std::string noTriangles = path + ": holds no triangles (no meshes, or only points and lines)";
  if (scene->mRootNode == nullptr || scene->mNumMeshes == 0) return Fail(error, noTriangles);
  if (scene->mNumMaterials > kMaxModelMaterials)
    return Fail(error, path + ": " + std::to_string(scene->mNumMaterials) + " materials, more than " +
                           std::to_string(kMaxModelMaterials));

  // Every placement of a mesh, and the triangles they make, counted before
  // anything is allocated for them.
  std::vector<Placement> placements;
  std::uint64_t triangles = 0, visits = 0;
  // Each entry holds a node and its full transform to the model's space. An explicit stack keeps a
  // very deep tree from exhausting the call stack.
  std::vector<std::pair<const aiNode*, aiMatrix4x4>> stack = {{scene->mRootNode, scene->mRootNode->mTransformation}};
  while (!stack.empty()) {
    const auto [node, transform] = stack.back();
    stack.pop_back();
    if (++visits > kMaxModelNodes)
      return Fail(error, path + ": more than " + std::to_string(kMaxModelNodes) + " nodes");
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
      const unsigned m = node->mMeshes[i];
      if (m >= scene->mNumMeshes || scene->mMeshes[m] == nullptr) continue;
      const aiMesh& mesh = *scene->mMeshes[m];
      if (!(mesh.mPrimitiveTypes & aiPrimitiveType_TRIANGLE) || mesh.mNumFaces == 0) continue;
      // Counted per placement, not per mesh: a mesh of 1000 faces named by two nodes adds 2000.
      // Stray points and lines in a mixed mesh count too, so this is an upper bound on what is
      // stored.
      triangles += mesh.mNumFaces;
      if (triangles > kMaxModelTriangles)
        return Fail(error, path + ": more than " + std::to_string(kMaxModelTriangles) + " triangles");
      // Only meshes that exist are placed, which lets the copying loop below use the index
      // unchecked.
      placements.push_back({m, transform});
    }
    // The parent's transform stands on the left, so a point goes through the child's transform
    // first and then its ancestors'.
    for (unsigned c = 0; c < node->mNumChildren; ++c)
      if (node->mChildren[c] != nullptr) stack.push_back({node->mChildren[c], transform * node->mChildren[c]->mTransformation});
  }
  if (triangles == 0) return Fail(error, noTriangles);

  Model out;
  TextureReader textures(scene, path, &out.textures);
  std::vector<unsigned> uvChannel(scene->mNumMaterials, 0);
  for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
    if (scene->mMaterials[i] == nullptr) {
      // A default material holds the empty slot so that the indices in the meshes still match
      // |out.materials|.
      out.materials.emplace_back();
      continue;
    }
    out.materials.push_back(ReadMaterial(*scene->mMaterials[i], i, textures, path, &uvChannel[i], &out.warnings));
  }
  if (out.materials.empty()) out.materials.emplace_back();  // every triangle needs one

  // A positive turn is counter-clockwise seen from above: at 90 degrees the front, (0, -1), moves
  // to (1, 0).
  const double turn = options.turnDegrees * M_PI / 180.0;
  const double cosTurn = std::cos(turn), sinTurn = std::sin(turn);
  out.corners.reserve(std::size_t(triangles) * 3);
  out.uvs.reserve(std::size_t(triangles) * 3);
  out.materialOfTriangle.reserve(std::size_t(triangles));
  for (const Placement& placement : placements) {
    const aiMesh& mesh = *scene->mMeshes[placement.mesh];
    // An index outside the list falls back to material 0, which exists even for a scene without
    // materials; |uvChannel| is then empty, hence the size test on the next line.
    const std::uint32_t material = mesh.mMaterialIndex < out.materials.size() ? mesh.mMaterialIndex : 0;
    const unsigned channel = material < uvChannel.size() ? uvChannel[material] : 0;
    const aiVector3D* uv = mesh.mTextureCoords[channel] != nullptr ? mesh.mTextureCoords[channel] : mesh.mTextureCoords[0];
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace& face = mesh.mFaces[f];
      if (face.mNumIndices != 3) continue;
      // The three corners are gathered here and appended only once all have passed, so |corners|
      // and |uvs| keep exactly three entries for each one in |materialOfTriangle|.
      std::array<std::array<float, 3>, 3> corner;
      std::array<std::array<float, 2>, 3> coordinate;
      bool finite = true;
      for (int k = 0; k < 3; ++k) {
        const unsigned v = face.mIndices[k];
        if (v >= mesh.mNumVertices) {
          // A vertex index out of range drops the whole triangle, just as a non-finite position
          // does.
          finite = false;
          break;
        }
        const aiVector3D p = placement.transform * mesh.mVertices[v];
        // Assimp's axes (+Y up, front +Z) to the tools' (+Z up, front -Y).
        double x = p.x, y = -p.z, z = p.y;
        // The default mapping takes (1, 2, 3) to (1, -3, 2), a pure rotation that keeps the faces'
        // winding; a Z-up model keeps its coordinates as they are.
        if (options.axes == ModelAxes::kZUp) {
          y = p.y;
          z = p.z;
        }
        const double tx = x * cosTurn - y * sinTurn, ty = x * sinTurn + y * cosTurn;
        corner[std::size_t(k)] = {float(tx), float(ty), float(z)};
        for (float c : corner[std::size_t(k)]) finite = finite && std::isfinite(c);
        coordinate[std::size_t(k)] = {0, 0};
        // A missing or non-finite texture coordinate becomes (0, 0) rather than costing the model
        // a triangle.
        if (uv != nullptr && std::isfinite(uv[v].x) && std::isfinite(uv[v].y))
          coordinate[std::size_t(k)] = {uv[v].x, uv[v].y};
      }
      if (!finite) continue;
      for (int k = 0; k < 3; ++k) {
        out.corners.push_back(corner[std::size_t(k)]);
        out.uvs.push_back(coordinate[std::size_t(k)]);
      }
      out.materialOfTriangle.push_back(material);
    }
  }
  // Reached with nothing stored when every counted face was dropped above, for instance because
  // all positions were non-finite.
  if (out.triangles() == 0) return Fail(error, noTriangles);
  *model = std::move(out);
  return true;
}
