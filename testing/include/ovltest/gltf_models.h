// Small glTF 2.0 models written at test time, for the tests and benchmarks of
// baking: meshes with texture coordinates, materials with a base colour
// factor, a base-colour texture and an alpha mode, textures as PNG files
// beside the model or carried inside it. glTF's axes: +Y up, the model's
// front towards +Z, its left towards +X; texture coordinates from the
// texture's top-left corner. Needs no test framework (for benchmarks too).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "png_codec.h"

namespace ovltest {

struct GltfTexture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // top row first
};

struct GltfMaterial {
  std::array<float, 4> baseColour = {1, 1, 1, 1};  // linear, as glTF stores it
  int texture = -1;                                 // into GltfModel::textures
  std::string alphaMode;                            // "" (glTF's default, OPAQUE), "OPAQUE", "MASK", "BLEND"
  float alphaCutoff = 0.5f;
};

struct GltfMesh {
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<float, 2>> uvs;  // none, or one per position
  std::vector<std::uint32_t> indices;     // triangles
  int material = 0;
};

struct GltfModel {
  std::vector<GltfMesh> meshes;
  std::vector<GltfMaterial> materials;
  std::vector<GltfTexture> textures;

  // Adds a quad of corners a, b, c, d (counter-clockwise seen from its
  // front) with the texture rectangle [u0, u1] x [v0, v1] to mesh |m|.
  void Quad(std::size_t m, std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c,
            std::array<float, 3> d, float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
    if (meshes.size() <= m) meshes.resize(m + 1);
    GltfMesh& mesh = meshes[m];
    const auto base = static_cast<std::uint32_t>(mesh.positions.size());
    mesh.positions.insert(mesh.positions.end(), {a, b, c, d});
    // a is the quad's lower left: the texture's bottom left (v grows down).
    mesh.uvs.insert(mesh.uvs.end(), {{u0, v1}, {u1, v1}, {u1, v0}, {u0, v0}});
    mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
};

inline std::string Base64(const std::vector<std::uint8_t>& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t(bytes[i]) << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                            (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

// Writes |model| to |path| (a .gltf file): its buffer inside the file as a
// data URI, its textures as PNG files "<stem>_texture<i>.png" beside it, or
// inside it as data URIs when |embedTextures|. False when a file cannot be
// written.
inline bool WriteGltf(const std::string& path, const GltfModel& model, bool embedTextures) {
  namespace fs = std::filesystem;
  using nlohmann::json;
  std::vector<std::uint8_t> buffer;
  auto append = [&](const void* data, std::size_t size) {
    const std::size_t offset = buffer.size();
    buffer.insert(buffer.end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    while (buffer.size() % 4) buffer.push_back(0);
    return offset;
  };
  json views = json::array(), accessors = json::array(), meshes = json::array(), nodes = json::array();
  auto view = [&](const void* data, std::size_t size) {
    const std::size_t offset = append(data, size);
    views.push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", size}});
    return views.size() - 1;
  };
  for (std::size_t m = 0; m < model.meshes.size(); ++m) {
    const GltfMesh& mesh = model.meshes[m];
    std::array<float, 3> low = {1e30f, 1e30f, 1e30f}, high = {-1e30f, -1e30f, -1e30f};
    for (const auto& p : mesh.positions)
      for (int c = 0; c < 3; ++c) {
        low[std::size_t(c)] = std::min(low[std::size_t(c)], p[std::size_t(c)]);
        high[std::size_t(c)] = std::max(high[std::size_t(c)], p[std::size_t(c)]);
      }
    json attributes;
    accessors.push_back({{"bufferView", view(mesh.positions.data(), mesh.positions.size() * 12)},
                         {"componentType", 5126}, {"count", mesh.positions.size()}, {"type", "VEC3"},
                         {"min", low}, {"max", high}});
    attributes["POSITION"] = accessors.size() - 1;
    if (!mesh.uvs.empty()) {
      accessors.push_back({{"bufferView", view(mesh.uvs.data(), mesh.uvs.size() * 8)}, {"componentType", 5126},
                           {"count", mesh.uvs.size()}, {"type", "VEC2"}});
      attributes["TEXCOORD_0"] = accessors.size() - 1;
    }
    accessors.push_back({{"bufferView", view(mesh.indices.data(), mesh.indices.size() * 4)},
                         {"componentType", 5125}, {"count", mesh.indices.size()}, {"type", "SCALAR"}});
    json primitive = {{"attributes", attributes}, {"indices", accessors.size() - 1}};
    if (!model.materials.empty()) primitive["material"] = mesh.material;
    meshes.push_back({{"primitives", json::array({primitive})}});
    nodes.push_back({{"mesh", m}});
  }
  json materials = json::array(), textures = json::array(), images = json::array();
  for (const GltfMaterial& m : model.materials) {
    json pbr = {{"baseColorFactor", m.baseColour}};
    if (m.texture >= 0) pbr["baseColorTexture"] = {{"index", m.texture}};
    json material = {{"pbrMetallicRoughness", pbr}};
    if (!m.alphaMode.empty()) material["alphaMode"] = m.alphaMode;
    if (m.alphaMode == "MASK") material["alphaCutoff"] = m.alphaCutoff;
    materials.push_back(material);
  }
  const fs::path file = path;
  for (std::size_t t = 0; t < model.textures.size(); ++t) {
    const GltfTexture& texture = model.textures[t];
    const std::string name = file.stem().string() + "_texture" + std::to_string(t) + ".png";
    const std::string png = (file.parent_path() / name).string();
    std::string error;
    if (!WritePngFile(png.c_str(), texture.rgba.data(), std::uint32_t(texture.width), std::uint32_t(texture.height), 4,
                      &error))
      return false;
    if (embedTextures) {
      std::ifstream in(png, std::ios::binary);
      const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      images.push_back({{"uri", "data:image/png;base64," + Base64(bytes)}});
      fs::remove(png);
    } else {
      images.push_back({{"uri", name}});
    }
    textures.push_back({{"source", t}});
  }
  json scene = json::array();
  for (std::size_t n = 0; n < nodes.size(); ++n) scene.push_back(n);
  json gltf = {{"asset", {{"version", "2.0"}}},
               {"scene", 0},
               {"scenes", json::array({{{"nodes", scene}}})},
               {"nodes", nodes},
               {"meshes", meshes},
               {"buffers", json::array({{{"byteLength", buffer.size()},
                                          {"uri", "data:application/octet-stream;base64," + Base64(buffer)}}})},
               {"bufferViews", views},
               {"accessors", accessors}};
  if (!materials.empty()) gltf["materials"] = materials;
  if (!textures.empty()) {
    gltf["textures"] = textures;
    gltf["images"] = images;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << gltf.dump();
  return static_cast<bool>(out);
}

// The colours of the marked box's faces, R, G, B: far apart in hue, so that
// a frame shows plainly which face it looks at.
struct MarkedBoxColours {
  static constexpr std::array<int, 3> kFront = {220, 30, 30};    // red
  static constexpr std::array<int, 3> kBack = {30, 60, 220};     // blue
  static constexpr std::array<int, 3> kLeft = {30, 200, 40};     // green, the box's left (+X)
  static constexpr std::array<int, 3> kRight = {230, 210, 30};   // yellow, its right (-X)
  static constexpr std::array<int, 3> kTop = {240, 240, 240};    // white
  static constexpr std::array<int, 3> kBottom = {60, 60, 60};    // dark grey
};

// A box |width| wide (x), |height| high (y, from 0) and |depth| deep (z),
// each face coloured from a 3 x 2 atlas texture of 8 x 8 pixel cells:
// front, back, left in the top row; right, top, bottom below.
inline GltfModel MarkedBox(float width = 0.8f, float height = 1.8f, float depth = 0.4f) {
  GltfModel box;
  GltfTexture atlas{24, 16, std::vector<std::uint8_t>(24 * 16 * 4)};
  const std::array<int, 3> cells[6] = {MarkedBoxColours::kFront, MarkedBoxColours::kBack,
                                       MarkedBoxColours::kLeft,  MarkedBoxColours::kRight,
                                       MarkedBoxColours::kTop,   MarkedBoxColours::kBottom};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) {
      const auto& c = cells[(y / 8) * 3 + x / 8];
      std::uint8_t* p = &atlas.rgba[std::size_t(y * 24 + x) * 4];
      p[0] = std::uint8_t(c[0]);
      p[1] = std::uint8_t(c[1]);
      p[2] = std::uint8_t(c[2]);
      p[3] = 255;
    }
  box.textures.push_back(atlas);
  box.materials.push_back({{1, 1, 1, 1}, 0, "", 0.5f});
  const float x = width / 2, z = depth / 2, h = height;
  // Cell k's texture rectangle, a pixel inside its edges.
  auto quad = [&](int k, std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c,
                  std::array<float, 3> d) {
    const float cx = (k % 3) * 8.0f, cy = (k / 3) * 8.0f;
    box.Quad(0, a, b, c, d, (cx + 1) / 24, (cy + 1) / 16, (cx + 7) / 24, (cy + 7) / 16);
  };
  quad(0, {-x, 0, z}, {x, 0, z}, {x, h, z}, {-x, h, z});      // front, +Z
  quad(1, {x, 0, -z}, {-x, 0, -z}, {-x, h, -z}, {x, h, -z});  // back, -Z
  quad(2, {x, 0, z}, {x, 0, -z}, {x, h, -z}, {x, h, z});      // left, +X
  quad(3, {-x, 0, -z}, {-x, 0, z}, {-x, h, z}, {-x, h, -z});  // right, -X
  quad(4, {-x, h, z}, {x, h, z}, {x, h, -z}, {-x, h, -z});    // top
  quad(5, {-x, 0, -z}, {x, 0, -z}, {x, 0, z}, {-x, 0, z});    // bottom
  return box;
}

// The marked face that a pixel shows, by its hue: "front", "back", "left",
// "right", or "" for a grey or dark pixel (the background, the top or
// bottom, nothing).
inline std::string MarkedBoxFaceOf(const std::uint8_t* rgb) {
  const double r = rgb[0], g = rgb[1], b = rgb[2];
  const double high = std::max({r, g, b}), low = std::min({r, g, b});
  if (high - low < 40) return "";
  const double hue = std::fmod(std::atan2(std::sqrt(3.0) * (g - b), 2 * r - g - b) * 180 / M_PI + 360, 360);
  struct Mark {
    double hue;
    const char* face;
  };
  // Hues of red, yellow, green and blue as the marks have them.
  const Mark marks[] = {{0, "front"}, {55, "right"}, {125, "left"}, {228, "back"}, {360, "front"}};
  const Mark* nearest = &marks[0];
  for (const Mark& m : marks)
    if (std::fabs(m.hue - hue) < std::fabs(nearest->hue - hue)) nearest = &m;
  return std::fabs(nearest->hue - hue) < 30 ? nearest->face : "";
}

}  // namespace ovltest
