#include "model_bake.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>
#include <future>
#include <filesystem>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "inode.h"
#include "interface.h"
#include "jpeg_datastream.h"
#include "mesh.h"
#include "photo_masks.h"
#include "photo_ring.h"
#include "platform/process_folder.h"
#include "platform/tempfile.h"
#include "png_codec.h"
#include "rasteriser.h"
#include "stdmat.h"

namespace {

namespace fs = std::filesystem;

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// The light of every view, in the camera's frame: where the key light comes
// from (left, up, towards the camera) and how strong it is, and the ambient
// term.
constexpr float kKeyFrom[3] = {-0.5f, 0.5f, 1.0f};
constexpr float kKeyLevel = 0.75f;
constexpr float kAmbientLevel = 0.3f;

// Uncovered pixels this far from the subject get the colour of the nearest
// covered ones.
constexpr int kBleedPixels = 4;

// The tag of the process's own folder for the textures handed to the host.
constexpr char kScratchTag[] = "ovlpack-bake";
constexpr char kScratchPrefix[] = "texture-";

// The bake's scratch files that a killed process left: only its own names.
void RemoveIfOwnScratch(const char* path) {
  const std::string name = fs::path(path).filename().string();
  if (name.rfind(kScratchPrefix, 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
    std::remove(path);
}

}  // namespace

bool CheckBakeOptions(const BakeOptions& o, std::string* error) {
  if (o.views < 1 || o.views > kMaxBakeViews)
    return Fail(error, "--views takes 1 to " + std::to_string(kMaxBakeViews) + ", not " + std::to_string(o.views));
  if (o.width < 8 || o.height < 8 || o.width > kMaxBakeImageSide || o.height > kMaxBakeImageSide)
    return Fail(error, "--size takes WxH, each 8 to " + std::to_string(kMaxBakeImageSide) + ", not " +
                           std::to_string(o.width) + "x" + std::to_string(o.height));
  if (o.quality < 1 || o.quality > 100) return Fail(error, "--quality takes 1 to 100");
  if (o.supersample < 1 || o.supersample > kMaxSupersample)
    return Fail(error, "--supersample takes 1 to " + std::to_string(kMaxSupersample) + ", not " +
                           std::to_string(o.supersample));
  return true;
}

bool FrameModel(const Model& model, int width, int height, ModelFraming* framing, std::string* error) {
  if (model.corners.empty()) return Fail(error, "the model has no triangles");
  float low[3], high[3];
  for (int c = 0; c < 3; ++c) {
    low[c] = std::numeric_limits<float>::max();
    high[c] = std::numeric_limits<float>::lowest();
  }
  for (const auto& p : model.corners)
    for (int c = 0; c < 3; ++c) {
      low[c] = std::min(low[c], p[std::size_t(c)]);
      high[c] = std::max(high[c], p[std::size_t(c)]);
    }
  ModelFraming f;
  f.axisX = (double(low[0]) + high[0]) / 2;
  f.axisY = (double(low[1]) + high[1]) / 2;
  f.bottom = low[2];
  f.modelHeight = double(high[2]) - low[2];
  for (const auto& p : model.corners)
    f.radius = std::max(f.radius, std::hypot(p[0] - f.axisX, p[1] - f.axisY));
  if (!(f.modelHeight > 0) || !std::isfinite(f.modelHeight))
    return Fail(error, "the model has no height (it lies flat in the up axis; --up z or y turns it upright)");
  if (!(f.radius > 0) || !std::isfinite(f.radius)) return Fail(error, "the model has no width to show");
  f.pixelsPerUnit = height / f.modelHeight;
  if (2 * f.radius * f.pixelsPerUnit > width) f.pixelsPerUnit = width / (2 * f.radius);
  f.subjectShare = std::min(1.0, f.modelHeight * f.pixelsPerUnit / height);
  *framing = f;
  return true;
}

struct ModelViewRenderer::Impl {
  ModelFraming framing;
  int width = 0, height = 0, supersample = 1;
  Mesh mesh;
  INode* node = nullptr;  // the model with its base colours, textures and opacity
  // Pixels of the maps each drawing reads (the rasteriser copies them for
  // every drawing).
  std::uint64_t mapPixels = 0;

  ~Impl() {
    if (node) GetCOREInterface()->DeleteNode(node);
  }

  // The view-space transform of the camera at |degrees|: x towards the
  // camera's right and y up, in image pixels from the image's middle, z
  // towards the camera, everything in front of it.
  View ViewFrom(double degrees) const {
    const double a = degrees * M_PI / 180.0;
    const double toCamera[2] = {std::cos(a), std::sin(a)};
    const double right[2] = {-std::sin(a), std::cos(a)};
    const double k = framing.pixelsPerUnit;
    // The rasteriser tells a face's side from the view-space origin, as a
    // perspective camera there would see it; far away (a hundred times the
    // image's size), every face that the parallel view sees from the front
    // counts as front-facing, but for faces within half a degree of edge-on,
    // and depths still keep the float precision to tell surfaces apart.
    const double depth = 100 * std::max({k * framing.radius, double(height), double(width)}) + 16;
    View v;
    v.screenW = width;
    v.screenH = height;
    v.perspective = FALSE;
    v.worldToView = Matrix3(Point3(k * right[0], 0.0, k * toCamera[0]), Point3(k * right[1], 0.0, k * toCamera[1]),
                            Point3(0.0, k, 0.0),
                            Point3(-k * (framing.axisX * right[0] + framing.axisY * right[1]),
                                   -k * framing.bottom - double(height) / 2,
                                   -k * (framing.axisX * toCamera[0] + framing.axisY * toCamera[1]) - depth));
    return v;
  }

  RenderLight KeyLight(double degrees) const {
    const double a = degrees * M_PI / 180.0;
    const Point3 toCamera(std::cos(a), std::sin(a), 0.0), right(-std::sin(a), std::cos(a), 0.0), up(0, 0, 1);
    RenderLight key;
    key.kind = RenderLight::Kind::kDirectional;
    key.direction = -(right * kKeyFrom[0] + up * kKeyFrom[1] + toCamera * kKeyFrom[2]).Normalize();
    key.color = Color(kKeyLevel, kKeyLevel, kKeyLevel);
    return key;
  }
};

namespace {

// The PNG files a renderer hands to the host's bitmap maps, removed when the
// maps have loaded them (or when setting up fails).
class ScratchTextures {
 public:
  ScratchTextures() {
    SweepAbandonedProcessFolders(kScratchTag, RemoveIfOwnScratch);
    folder_ = GetProcessTempDirectory(kScratchTag);
  }
  ~ScratchTextures() {
    for (const std::string& f : files_) std::remove(f.c_str());
  }

  // A bitmap map of |rgba|; null with |error| when it cannot be written.
  BitmapTex* Map(const Picture& rgba, std::string* error) {
    if (folder_.empty()) {
      Fail(error, "no temporary folder of the process for the textures");
      return nullptr;
    }
    char* name = CreateTempName(folder_.c_str(), kScratchPrefix, ".png");
    if (name == nullptr) {
      Fail(error, "cannot create a texture file in " + folder_);
      return nullptr;
    }
    const std::string path = name;
    FreeTempName(name);
    files_.push_back(path);
    if (!WritePngFile(path.c_str(), rgba.pixels.data(), std::uint32_t(rgba.width), std::uint32_t(rgba.height), 4,
                      error))
      return nullptr;
    BitmapTex* map = NewDefaultBitmapTex();
    map->SetMapName(path.c_str());
    maps_.push_back(map);
    return map;
  }

  // Has every map load its file now, so the files can go.
  bool Load(std::string* error) {
    for (BitmapTex* map : maps_)
      if (map->GetBitmap(0) == nullptr)
        return Fail(error, "the host cannot load the texture it was given: " + map->LoadError());
    return true;
  }

 private:
  std::string folder_;
  std::vector<std::string> files_;
  std::vector<BitmapTex*> maps_;  // owned by the materials they are put in
};

// A texture's texels times a colour, as the base colour texture is drawn.
Picture Tinted(const Picture& rgba, const std::array<float, 3>& colour) {
  Picture out = rgba;
  if (colour[0] >= 1 && colour[1] >= 1 && colour[2] >= 1) return out;
  std::uint8_t table[3][256];
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) table[c][v] = static_cast<std::uint8_t>(std::lround(v * colour[std::size_t(c)]));
  for (std::size_t i = 0; i < out.pixels.size(); i += 4)
    for (int c = 0; c < 3; ++c) out.pixels[i + std::size_t(c)] = table[c][out.pixels[i + std::size_t(c)]];
  return out;
}

// A texture's alpha as grey, as the opacity map reads it; cut at |cutoff|
// for a masked material.
Picture AlphaAsGrey(const Picture& rgba, bool cut, float cutoff) {
  Picture out{rgba.width, rgba.height, 4, std::vector<std::uint8_t>(rgba.pixels.size())};
  for (std::size_t i = 0; i < rgba.pixels.size(); i += 4) {
    std::uint8_t a = rgba.pixels[i + 3];
    if (cut) a = a / 255.0f >= cutoff ? 255 : 0;
    out.pixels[i] = out.pixels[i + 1] = out.pixels[i + 2] = a;
    out.pixels[i + 3] = 255;
  }
  return out;
}

// The host mesh of |model|: three vertices per triangle, each face with its
// material's index. Where a material's texture repeats, each face's texture
// coordinates are moved by whole repeats towards 0..1, since the rasteriser
// clamps them there; a face that spans more than one repeat stays clamped.
void BuildMesh(const Model& model, Mesh* mesh) {
  const int n = static_cast<int>(model.triangles());
  mesh->setNumVerts(3 * n);
  mesh->setNumFaces(n);
  mesh->setNumTVerts(3 * n);
  mesh->setNumTVFaces(n);
  for (int f = 0; f < n; ++f) {
    const std::uint32_t material = model.materialOfTriangle[std::size_t(f)];
    const ModelMaterial& m = model.materials[material];
    float shift[2] = {0, 0};
    if (m.texture >= 0 && m.repeat) {
      for (int c = 0; c < 2; ++c) {
        float least = std::numeric_limits<float>::max();
        for (int k = 0; k < 3; ++k) least = std::min(least, model.uvs[std::size_t(3 * f + k)][std::size_t(c)]);
        shift[c] = std::floor(least);
      }
    }
    for (int k = 0; k < 3; ++k) {
      const auto& p = model.corners[std::size_t(3 * f + k)];
      const auto& uv = model.uvs[std::size_t(3 * f + k)];
      mesh->setVert(3 * f + k, p[0], p[1], p[2]);
      mesh->setTVert(3 * f + k, uv[0] - shift[0], uv[1] - shift[1], 0.0f);
    }
    const auto a = static_cast<DWORD>(3 * f);
    mesh->faces[std::size_t(f)].setVerts(a, a + 1, a + 2);
    mesh->faces[std::size_t(f)].setMatID(static_cast<MtlID>(material));
    mesh->tvFace[std::size_t(f)].setTVerts(a, a + 1, a + 2);
  }
}

}  // namespace

ModelViewRenderer::ModelViewRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ModelViewRenderer::~ModelViewRenderer() = default;

std::unique_ptr<ModelViewRenderer> ModelViewRenderer::Create(const Model& model, const ModelFraming& framing, int width,
                                                             int height, int supersample, std::string* error) {
  auto impl = std::make_unique<Impl>();
  impl->framing = framing;
  impl->width = width;
  impl->height = height;
  impl->supersample = supersample;
  BuildMesh(model, &impl->mesh);

  // One material per model material, with one texture file per distinct
  // texture and colour and one per distinct alpha cut.
  ScratchTextures scratch;
  std::map<std::tuple<int, float, float, float>, BitmapTex*> colourMaps;
  std::map<std::tuple<int, bool, float>, BitmapTex*> alphaMaps;
  MultiMtl* materials = NewDefaultMultiMtl();
  impl->node = GetCOREInterface()->CreateObjectNode(nullptr, "bake model");
  impl->node->SetMtl(materials);
  const int count = static_cast<int>(model.materials.size());
  materials->SetNumSubMtls(count);
  for (int i = 0; i < count; ++i) {
    const ModelMaterial& m = model.materials[std::size_t(i)];
    StdMat* surface = NewDefaultStdMat();
    surface->SetTwoSided(TRUE);
    materials->SetSubMtl(i, surface);
    surface->SetDiffuse(Color(m.colour[0], m.colour[1], m.colour[2]), 0);
    surface->SetOpacity(m.opacity, 0);
    if (m.texture < 0) continue;
    const ModelTexture& texture = model.textures[std::size_t(m.texture)];
    const std::uint64_t pixels = std::uint64_t(texture.rgba.width) * std::uint64_t(texture.rgba.height);
    BitmapTex*& colourMap = colourMaps[{m.texture, m.colour[0], m.colour[1], m.colour[2]}];
    if (colourMap == nullptr) {
      if ((colourMap = scratch.Map(Tinted(texture.rgba, m.colour), error)) == nullptr) return nullptr;
      impl->mapPixels += pixels;
    }
    surface->SetSubTexmap(ID_DI, colourMap);
    if (m.alpha == ModelMaterial::Alpha::kOpaque || !texture.hasAlpha) continue;
    const bool cut = m.alpha == ModelMaterial::Alpha::kMask;
    BitmapTex*& alphaMap = alphaMaps[{m.texture, cut, cut ? m.cutoff : 0.0f}];
    if (alphaMap == nullptr) {
      if ((alphaMap = scratch.Map(AlphaAsGrey(texture.rgba, cut, m.cutoff), error)) == nullptr) return nullptr;
      impl->mapPixels += pixels;
    }
    surface->SetSubTexmap(ID_OP, alphaMap);
  }
  if (!scratch.Load(error)) return nullptr;
  return std::unique_ptr<ModelViewRenderer>(new ModelViewRenderer(std::move(impl)));
}

namespace {

// A drawn view as the mask (the frame's coverage) and the colour (its
// straight colour); then uncovered pixels next to covered ones take their
// mean colour, ring by ring. The frame's pixels become the pictures'.
void Resolve(FrameImage&& frame, Picture* colour, Picture* mask) {
  const int w = frame.width, h = frame.height;
  *colour = Picture{w, h, 3, std::move(frame.rgb)};
  *mask = Picture{w, h, 1, std::move(frame.alpha)};
  enum : std::uint8_t { kClear, kCovered, kBled };
  std::vector<std::uint8_t> state(mask->pixels.size());
  for (std::size_t i = 0; i < state.size(); ++i) state[i] = mask->pixels[i] > 0 ? kCovered : kClear;
  // The bled colours, unrounded until the last ring, so that each ring
  // averages the exact colours of the one before.
  std::unordered_map<std::size_t, std::array<float, 3>> bled;
  std::vector<std::pair<std::size_t, std::array<float, 3>>> filled;
  for (int ring = 0; ring < kBleedPixels; ++ring) {
    filled.clear();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::size_t at = std::size_t(y) * w + x;
        if (state[at] != kClear) continue;
        std::array<float, 3> sum = {0, 0, 0};
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            const std::size_t near = std::size_t(ny) * w + nx;
            if (state[near] == kClear) continue;
            if (state[near] == kCovered) {
              for (int k = 0; k < 3; ++k) sum[std::size_t(k)] += colour->pixels[near * 3 + std::size_t(k)];
            } else {
              const std::array<float, 3>& c = bled.at(near);
              for (int k = 0; k < 3; ++k) sum[std::size_t(k)] += c[std::size_t(k)];
            }
            ++n;
          }
        if (n == 0) continue;
        for (float& c : sum) c /= float(n);
        filled.emplace_back(at, sum);
      }
    if (filled.empty()) break;
    for (const auto& [at, c] : filled) {
      state[at] = kBled;
      bled.emplace(at, c);
    }
  }
  for (const auto& [at, c] : bled)
    for (int k = 0; k < 3; ++k)
      colour->pixels[at * 3 + std::size_t(k)] = static_cast<std::uint8_t>(std::lround(c[std::size_t(k)]));
}

// Roughly what one view holds at most, whatever its samples: while it is
// drawn, the rasteriser's buffers (colour, depth, fragment lists and the
// sums of the passes) and the finished frame per image pixel, its copy of
// the maps it reads per map pixel and its prepared triangles, kept for every
// pass; afterwards less (its pictures, the bleed's state and the encoder's
// copy of the mask).
constexpr std::uint64_t kViewBytesPerPixel = 44;
constexpr std::uint64_t kViewBytesPerMapPixel = 4;
constexpr std::uint64_t kViewBytesPerTriangle = 96;
// What the views in hand at once may hold in all (one view is always
// drawn, whatever it holds), and how many they are at most.
constexpr std::uint64_t kViewsBudgetBytes = std::uint64_t{1} << 30;
constexpr std::size_t kMaxViewsAtOnce = 3;

static_assert(kMaxSupersample <= kMaxFrameSamples, "the rasteriser takes every --supersample");

}  // namespace

bool ModelViewRenderer::RenderViews(const std::vector<double>& degrees, const TakeView& take) {
  const Impl& d = *impl_;
  const std::uint64_t viewBytes = kViewBytesPerPixel * std::uint64_t(d.width) * std::uint64_t(d.height) +
                                  kViewBytesPerMapPixel * d.mapPixels +
                                  kViewBytesPerTriangle * std::uint64_t(d.mesh.getNumFaces());
  const std::size_t atOnce =
      static_cast<std::size_t>(std::clamp<std::uint64_t>(kViewsBudgetBytes / viewBytes, 1, kMaxViewsAtOnce));
  const FrameSampling sampling{d.supersample, true};

  // Each view's mesh is handed to its rasteriser here; the rasteriser's
  // threads draw the first pass meanwhile, and the other passes when the
  // frame is finished, which is done on a thread of the view's own, with
  // the resolving and the taking, so that several views draw their passes
  // at once.
  std::deque<std::future<bool>> views;
  bool ok = true;
  auto settle = [&](std::size_t keep) {
    while (views.size() > keep) {
      ok = views.front().get() && ok;
      views.pop_front();
    }
  };
  for (std::size_t i = 0; i < degrees.size(); ++i) {
    settle(atOnce - 1);
    auto frame = std::make_unique<Rasteriser>(d.ViewFrom(degrees[i]), Color(0, 0, 0),
                                              std::vector<RenderLight>{d.KeyLight(degrees[i])},
                                              Color(kAmbientLevel, kAmbientLevel, kAmbientLevel), sampling);
    frame->DrawMesh(d.node, d.mesh, Matrix3(), 0);
    views.push_back(std::async(std::launch::async, [&take, frame = std::move(frame), index = int(i)]() mutable {
      FrameImage image = frame->Finish();
      frame.reset();
      Picture colour, mask;
      Resolve(std::move(image), &colour, &mask);
      return take(index, colour, mask);
    }));
  }
  settle(0);
  return ok;
}

void ModelViewRenderer::Render(double degrees, Picture* colour, Picture* mask) {
  RenderViews({degrees}, [&](int, Picture& c, Picture& m) {
    *colour = std::move(c);
    *mask = std::move(m);
    return true;
  });
}

namespace {

bool Encode(const Picture& picture, int quality, std::vector<std::uint8_t>* out, std::string* error) {
  if (picture.channels == 3) return EncodeJpegBytes(picture.pixels.data(), picture.width, picture.height, quality, out, error);
  std::vector<std::uint8_t> rgb(picture.pixels.size() * 3);
  for (std::size_t p = 0; p < picture.pixels.size(); ++p) rgb[3 * p] = rgb[3 * p + 1] = rgb[3 * p + 2] = picture.pixels[p];
  return EncodeJpegBytes(rgb.data(), picture.width, picture.height, quality, out, error);
}

}  // namespace

bool BakeModelContent(const Model& model, const std::string& modelPath, const nlohmann::json& settings,
                      const BakeOptions& options, OvlContent* content, PackReport* report) {
  auto badInput = [&](const std::string& text) {
    report->error = text;
    report->badInput = true;
    return false;
  };
  const BakeOptions& o = options;
  std::string why;
  if (!CheckBakeOptions(o, &why)) return badInput(modelPath + ": " + why);
  ModelFraming framing;
  if (!FrameModel(model, o.width, o.height, &framing, &why)) return badInput(modelPath + ": " + why);

  // The texts and header first, so that a wrong setting is named before
  // the views are drawn.
  nlohmann::json s = settings.is_object() ? settings : nlohmann::json::object();
  if (!s.contains("name")) s["name"] = fs::path(modelPath).stem().string().substr(0, 49);
  if (!s.contains("line3"))
    s["line3"] = ("Baked by ovlpack from " + fs::path(modelPath).filename().string() + ": " + std::to_string(o.views) +
                  " views of " + std::to_string(o.width) + " x " + std::to_string(o.height))
                     .substr(0, 298);
  OvlContent c;
  if (!ApplySubjectSettings(s, framing.modelHeight, 1.0 / framing.subjectShare, double(o.width) / o.height, &c,
                            &report->error))
    return false;
  if (!(c.header.height > 0) || !std::isfinite(c.header.height))
    return badInput(modelPath + ": the height must be a number above 0");
  if (framing.subjectShare < 0.999) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "%s: the model is too wide for %d x %d images at its full height: it fills %.0f%% of their height, "
                  "and the header's height is %g so that the model stands %g high (a wider --size fills them)",
                  modelPath.c_str(), o.width, o.height, 100 * framing.subjectShare, c.header.height,
                  c.header.height * framing.subjectShare);
    report->warnings.push_back(text);
  }

  std::unique_ptr<ModelViewRenderer> renderer =
      ModelViewRenderer::Create(model, framing, o.width, o.height, o.supersample, &report->error);
  if (!renderer) return false;

  // The ring's N views; image N repeats image 0.
  const int n = o.views;
  std::vector<std::vector<std::uint8_t>> colours(static_cast<std::size_t>(n)), masks(colours.size());
  std::vector<double> directions;
  for (int i = 0; i < n; ++i) directions.push_back(ViewDirectionDegrees(i, n + 1));
  std::vector<std::string> failures(colours.size());
  std::atomic<bool> anything{false};
  renderer->RenderViews(directions, [&](int i, Picture& colour, Picture& mask) {
    const auto k = static_cast<std::size_t>(i);
    if (!MaskBounds(mask).empty()) anything = true;
    return Encode(colour, o.quality, &colours[k], &failures[k]) && Encode(mask, 95, &masks[k], &failures[k]);
  });
  for (std::size_t i = 0; i < failures.size(); ++i)
    if (!failures[i].empty()) {
      report->error = modelPath + ": view " + std::to_string(i) + ": " + failures[i];
      return false;
    }
  if (!anything) return badInput(modelPath + ": no view shows anything of the model (is every surface transparent?)");

  // The preview and the icon from the front and from +X, exactly.
  Picture front, frontMask, side, sideMask;
  renderer->Render(270, &front, &frontMask);
  renderer->Render(0, &side, &sideMask);
  c.centreRecord = {0, 0, 0};  // the model turns about the images' middle
  SilhouetteIconMesh(frontMask, sideMask, c.header.width / c.header.height, 0, 12, &c);
  c.preview = MakePreviewBlock(front, frontMask);
  AssignRingImages(std::move(colours), std::move(masks), RingInOrder(n).photoOfImage, &c);
  if (!ValidateOvlContent(c, &report->error)) return false;
  *content = std::move(c);
  return true;
}
