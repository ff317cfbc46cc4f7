// The rasteriser alone, without the render loop, the plug-ins or any map: a
// frame of 1280 x 720 through a camera above a ground of 60 x 60 that
// reaches behind it (so the ground is cut at the near plane), with
//
//   BM_Cards/threads:N   400 upright cards (two faces each, as figures'
//                        billboards) in rows on the ground
//   BM_Grid/threads:N    a wall of 200 x 100 squares (40,000 small faces),
//                        where the work per face counts most
//
// drawn by N threads (1: where asked, on the calling thread; 0: as many as
// the machine has). Time per frame.
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "matrix3.h"
#include "mesh.h"
#include "object.h"
#include "rasteriser.h"
#include "render_loop.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Appends the quad a, b, c, d (counter-clockwise seen from its front).
void AddQuad(Mesh& m, const Point3& a, const Point3& b, const Point3& c, const Point3& d) {
  const int v = m.getNumVerts(), f = m.getNumFaces();
  m.setNumVerts(v + 4, TRUE);
  m.setNumFaces(f + 2, TRUE);
  m.setVert(v, a);
  m.setVert(v + 1, b);
  m.setVert(v + 2, c);
  m.setVert(v + 3, d);
  const DWORD base = static_cast<DWORD>(v);
  m.faces[f].setVerts(base, base + 1, base + 2);
  m.faces[f + 1].setVerts(base, base + 2, base + 3);
}

Mesh Ground() {
  Mesh m;
  AddQuad(m, {-30, -30, 0}, {30, -30, 0}, {30, 30, 0}, {-30, 30, 0});
  return m;
}

// Cards facing the camera (which looks along +Y), twenty to a row.
std::vector<Mesh> Cards() {
  std::vector<Mesh> cards;
  for (int i = 0; i < 400; ++i) {
    const float x = static_cast<float>(i % 20) * 1.1f - 11.0f, y = static_cast<float>(i / 20) * 1.2f - 8.0f;
    Mesh m;
    AddQuad(m, {x - 0.3f, y, 0}, {x + 0.3f, y, 0}, {x + 0.3f, y, 1.7f}, {x - 0.3f, y, 1.7f});
    // The front faces the camera: -Y.
    std::swap(m.faces[0].v[1], m.faces[0].v[2]);
    std::swap(m.faces[1].v[1], m.faces[1].v[2]);
    cards.push_back(std::move(m));
  }
  return cards;
}

Mesh Grid() {
  Mesh m;
  const float step = 0.1f;
  for (int row = 0; row < 100; ++row) {
    for (int col = 0; col < 200; ++col) {
      const float x = static_cast<float>(col) * step - 10.0f, z = static_cast<float>(row) * step;
      AddQuad(m, {x, 5, z}, {x, 5, z + step}, {x + step, 5, z + step}, {x + step, 5, z});
    }
  }
  return m;
}

View CameraView() {
  View view;
  view.worldToView = Inverse(LookAtTransform(Point3(0, -22, 3), Point3(0, 2, 0.8f)));
  view.fov = 0.9f;
  view.screenW = kWidth;
  view.screenH = kHeight;
  return view;
}

void DrawFrame(benchmark::State& state, const std::vector<Mesh>& meshes) {
  SetDrawingThreadLimit(static_cast<unsigned>(state.range(0)));
  const View view = CameraView();
  const Mesh ground = Ground();
  for (auto _ : state) {
    Rasteriser r(view, Color(0.6f, 0.7f, 0.9f), {DefaultKeyLight(view)}, Color(0.2f, 0.2f, 0.2f));
    r.DrawMesh(nullptr, ground, Matrix3(), 0);
    for (const Mesh& m : meshes) r.DrawMesh(nullptr, m, Matrix3(), 0);
    benchmark::DoNotOptimize(r.Finish());
  }
  SetDrawingThreadLimit(0);
}

void BM_Cards(benchmark::State& state) {
  static const std::vector<Mesh> cards = Cards();
  DrawFrame(state, cards);
}

void BM_Grid(benchmark::State& state) {
  static const std::vector<Mesh> grid = {Grid()};
  DrawFrame(state, grid);
}

}  // namespace

BENCHMARK(BM_Cards)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grid)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
