// A light's shadow map: the scene drawn from the light's view into a
// picture of depths, and the soft test of a point against it.
#include <vector>

#include "raster_faces.h"
#include "raster_scan.h"
#include "raster_surface.h"
#include "rasteriser.h"

using namespace raster;

namespace {

// A light's depth picture: the reciprocal distance of the nearest surface
// that stops the light at each pixel (0 where nothing does).
struct ShadowDepth {
  View view;
  Projector proj;
  std::vector<float> invDepth;
  // How much nearer than a point something must be to shadow it, as a share
  // of the point's distance: two of the map's pixels at that distance, so a
  // surface does not shadow itself where the map's pixels are coarse.
  float relativeBias;
  explicit ShadowDepth(const View& v)
      : view(v),
        proj(v),
        invDepth(static_cast<std::size_t>(proj.width) * proj.height, 0.0f),
        relativeBias(4.0f * std::tan(std::clamp(v.fov, 0.01f, 3.1f) * 0.5f) / static_cast<float>(proj.width)) {}
};

}  // namespace

struct ShadowMap::Impl {
  ShadowDepth depth;
  explicit Impl(const View& v) : depth(v) {}
};

ShadowMap::ShadowMap(const View& lightView) : impl_(std::make_unique<Impl>(lightView)) {}
ShadowMap::~ShadowMap() = default;

void ShadowMap::DrawMesh(INode* node, const Mesh& mesh, const Matrix3& objectToWorld, TimeValue t) {
  ShadowDepth& d = impl_->depth;
  TextureCache textures;
  std::map<MtlID, Surface> surfaces;
  VisitFaces(node, mesh, objectToWorld * d.view.worldToView, t, textures, surfaces, [&](const ViewFace& f) {
    ViewVertex poly[kMaxClipped];
    const int n = ClipToView(d.proj, f.tri, poly);
    for (int i = 1; i + 1 < n; ++i) {
      ScanTriangle(d.proj, poly[0], poly[i], poly[i + 1], Rows{}, [&](const PixelSample& px) {
        const std::size_t at = static_cast<std::size_t>(px.y) * d.proj.width + px.x;
        if (px.invDepth <= d.invDepth[at]) return;
        // A cut-out stops the light where its mask is more than half opaque,
        // so the shadow takes the subject's outline.
        if (OpacityAt(*f.surface, px.U(), px.V()) < 0.5f) return;
        d.invDepth[at] = px.invDepth;
      });
    }
  });
}

float ShadowMap::Lit(const Point3& world, float slope) const {
  const ShadowDepth& d = impl_->depth;
  const Point3 p = world * d.view.worldToView;
  if (p.z > -kNear) return 1.0f;
  float sx, sy, w;
  d.proj.Project(p, sx, sy, w);
  // Every sample falls outside the map: lit. (A position this far out may
  // be beyond what an int holds.)
  if (!(sx >= -1.0f && sx < static_cast<float>(d.proj.width) + 1.0f && sy >= -1.0f &&
        sy < static_cast<float>(d.proj.height) + 1.0f))
    return 1.0f;
  // 3 x 3 samples around the point, for a soft edge; a point is in shadow
  // when something lies clearly nearer to the light than it does.
  const int cx = static_cast<int>(std::floor(sx)), cy = static_cast<int>(std::floor(sy));
  int lit = 0, samples = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const int x = cx + dx, y = cy + dy;
      ++samples;
      if (x < 0 || y < 0 || x >= d.proj.width || y >= d.proj.height) {
        ++lit;
        continue;
      }
      const float nearest = d.invDepth[static_cast<std::size_t>(y) * d.proj.width + x];
      if (nearest <= w * (1.0f + d.relativeBias * (1.0f + std::clamp(slope, 0.0f, 8.0f)))) ++lit;
    }
  }
  return static_cast<float>(lit) / static_cast<float>(samples);
}

