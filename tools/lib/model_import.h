// 3D models read for baking (ovlpack bake), through Assimp: glTF 2.0 (.gltf
// with its buffers and images, .glb), OBJ with its MTL, FBX, COLLADA, PLY,
// STL and the other formats the platform's Assimp reads.
//
// A model comes out as a list of triangles in the tools' convention
// (content_images.h): +Z up, the model's front towards -Y. Assimp hands
// every format over with +Y up and the front towards +Z (glTF's axes, and
// what exporters write into FBX and OBJ files), so a point (x, y, z) of the
// file becomes (x, -z, y); a model made with +Z up and its front towards -Y
// is read with ModelAxes::kZUp and taken as it is. The node hierarchy's
// transforms are applied; points and lines are dropped.
//
// Each triangle has a material: a base colour (glTF's base colour factor or
// the diffuse colour, with its opacity), optionally a base-colour texture
// (glTF's base colour texture, or the diffuse texture), read through
// OpenImageIO from a file beside the model or from the bytes the model
// carries, and how its alpha counts (glTF's alpha mode: blended, cut at a
// threshold, or ignored). A texture that cannot be found or read is a
// warning: the material is drawn in its colour.
//
// Sizes are checked before our own allocations: at most kMaxModelTriangles
// triangles (counted over every placement of a mesh in the hierarchy),
// kMaxModelNodes nodes and kMaxModelMaterials materials; textures as photographs are
// (kMaxPhotographPixels). The model file and every file it names are opened
// only when they are regular files, so a pipe or a device never blocks the
// read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "content_images.h"

constexpr std::uint64_t kMaxModelTriangles = 4000000;
constexpr std::size_t kMaxModelMaterials = 1000;
constexpr std::uint64_t kMaxModelNodes = 1000000;
// The most texture pixels a model's textures hold in all.
constexpr std::uint64_t kMaxModelTexturePixels = std::uint64_t{1} << 28;

enum class ModelAxes {
  kYUp,  // +Y up, front towards +Z (what Assimp hands over)
  kZUp,  // +Z up, front towards -Y: taken as it is
};

struct ModelMaterial {
  enum class Alpha {
    kBlend,   // the texture's alpha times the opacity
    kMask,    // the same, cut at |cutoff|: fully opaque or fully clear
    kOpaque,  // alpha is ignored
  };
  std::string name;
  // The base colour and opacity, 0 to 1, as the picture shows them (a glTF
  // file's linear factor is converted to the picture's sRGB levels).
  std::array<float, 3> colour = {0.8f, 0.8f, 0.8f};
  float opacity = 1;
  Alpha alpha = Alpha::kBlend;
  float cutoff = 0.5f;
  // The base-colour texture (index into Model::textures, -1 for none); its
  // texels are multiplied by |colour|.
  int texture = -1;
  bool repeat = true;  // texture coordinates wrap (else they are clamped)
};

struct ModelTexture {
  std::string name;  // the file, or the model and the texture's index
  Picture rgba;      // 4 channels, straight alpha
  bool hasAlpha = false;  // some texel's alpha is below 255
};

struct Model {
  // Three corners per triangle, in the tools' axes and the model's units.
  std::vector<std::array<float, 3>> corners;
  // Texture coordinates of each corner (0, 0 where the mesh has none); v = 0
  // is the texture's bottom row.
  std::vector<std::array<float, 2>> uvs;
  std::vector<std::uint32_t> materialOfTriangle;  // index into |materials|
  std::vector<ModelMaterial> materials;
  std::vector<ModelTexture> textures;  // each read once, however many materials use it
  std::vector<std::string> warnings;  // one line each

  std::size_t triangles() const { return materialOfTriangle.size(); }
};

struct ModelReadOptions {
  ModelAxes axes = ModelAxes::kYUp;
  double turnDegrees = 0;  // turns the model about the vertical axis, counter-clockwise seen from above
};

// Reads |path|. False with |error| one line naming the file: not there, not
// a regular file, not a model Assimp reads (with Assimp's reason), no
// triangles, too many triangles or materials. Triangles whose corners are
// not finite numbers are dropped.
bool ReadModel(const std::string& path, const ModelReadOptions& options, Model* model, std::string* error);
