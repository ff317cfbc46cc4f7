// Triangles to pixels: the scan's edge rule (triangles that tile an area
// cover every pixel centre in it exactly once, however their vertices fall
// and whichever way they wind, and the drawing threads' rows split that
// cover without loss), the attributes at a covered centre, and clipping at
// the near plane and at the guard band.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "raster_scan.h"

namespace {

using raster::ClipNear;
using raster::ClipToView;
using raster::kGuardBand;
using raster::kMaxClipped;
using raster::kNear;
using raster::PixelSample;
using raster::Projector;
using raster::Rows;
using raster::ScanTriangle;
using raster::ViewVertex;

constexpr int kW = 61;
constexpr int kH = 47;

// A parallel view of kW x kH: a view-space point (x, y) lands on pixel
// position (kW / 2 + x, kH / 2 - y).
Projector Flat() {
  View v;
  v.screenW = kW;
  v.screenH = kH;
  v.perspective = FALSE;
  return Projector(v);
}

ViewVertex At(float sx, float sy) {
  ViewVertex v;
  v.p = Point3(sx - kW * 0.5f, kH * 0.5f - sy, -1.0f);
  return v;
}

// Pixel positions of a grid of (n + 1) x (n + 1) points over [lo, hi] on
// both axes, the inner ones moved by |jitter|: 0 puts them on whole and half
// pixels (so edges run through pixel centres, along rows and columns), a
// random choice puts them anywhere, on the scan's 1/256 snap or between.
struct Tiling {
  int n;
  float lo, hi;
  std::vector<float> x, y;  // (n + 1)^2 points, row by row
  std::vector<int> triangles;  // three indices a triangle, either winding
};

Tiling Tile(int n, float lo, float hi, unsigned seed, bool jitter) {
  Tiling t{n, lo, hi, {}, {}, {}};
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-0.2f, 0.2f);  // every cell stays convex
  const float step = (hi - lo) / static_cast<float>(n);
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      const bool inner = i > 0 && i < n && j > 0 && j < n;
      float x = lo + step * static_cast<float>(i), y = lo + step * static_cast<float>(j);
      if (inner && jitter) {
        x += d(rng) * step;
        y += d(rng) * step;
        if (rng() % 4 == 0) x = std::round(x * 256.0f) / 256.0f;  // on the snap
      }
      t.x.push_back(x);
      t.y.push_back(y);
    }
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, e = c + 1;
      // Each cell split along one diagonal or the other, each triangle wound
      // either way.
      const bool other = (rng() & 1) != 0;
      const int tris[2][3] = {{a, b, other ? e : c}, {other ? a : b, e, c}};
      for (const auto& tri : tris) {
        const bool flip = (rng() & 1) != 0;
        t.triangles.insert(t.triangles.end(), {tri[0], flip ? tri[2] : tri[1], flip ? tri[1] : tri[2]});
      }
    }
  }
  return t;
}

// How many times each pixel is drawn when every triangle of |t| is scanned
// on |rows|.
std::vector<int> Cover(const Tiling& t, const Rows& rows) {
  std::vector<int> count(kW * kH, 0);
  const Projector proj = Flat();
  for (std::size_t k = 0; k < t.triangles.size(); k += 3) {
    const int* i = &t.triangles[k];
    ScanTriangle(proj, At(t.x[i[0]], t.y[i[0]]), At(t.x[i[1]], t.y[i[1]]), At(t.x[i[2]], t.y[i[2]]), rows,
                 [&](const PixelSample& s) {
                   ASSERT_TRUE(s.x >= 0 && s.x < kW && s.y >= 0 && s.y < kH) << s.x << ", " << s.y;
                   ++count[s.y * kW + s.x];
                 });
  }
  return count;
}

TEST(RasterScan, TrianglesThatTileAnAreaCoverEachPixelCentreOnce) {
  struct Case {
    const char* label;
    int n;
    float lo, hi;
    bool jitter;
  };
  // Where the area's own border runs through pixel centres, they belong to
  // it on its top and right sides only.
  const Case cases[] = {
      {"edges through pixel centres", 8, 3.5f, 43.5f, false},
      {"random vertices", 9, 2.25f, 44.75f, true},
      {"many small triangles", 20, 1.0f, 45.0f, true},
      {"the area reaches past the picture", 7, -9.0f, 70.0f, true},
  };
  for (const Case& c : cases) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(std::string(c.label) + ", seed " + std::to_string(seed));
      const Tiling t = Tile(c.n, c.lo, c.hi, seed, c.jitter);
      const std::vector<int> all = Cover(t, Rows{});
      int wrong = 0;
      for (int py = 0; py < kH; ++py) {
        for (int px = 0; px < kW; ++px) {
          const float cx = static_cast<float>(px) + 0.5f, cy = static_cast<float>(py) + 0.5f;
          const int expected = cx > c.lo && cx <= c.hi && cy >= c.lo && cy < c.hi ? 1 : 0;
          if (all[py * kW + px] != expected && ++wrong <= 5)
            ADD_FAILURE() << "pixel (" << px << ", " << py << ") drawn " << all[py * kW + px] << " times";
        }
      }
      // The drawing threads' bands: together they draw what one thread does.
      std::vector<int> split(kW * kH, 0);
      for (int index = 0; index < 3; ++index) {
        const std::vector<int> part = Cover(t, Rows{4, 3, index});
        for (int i = 0; i < kW * kH; ++i) {
          if (part[i] > 0) {
            EXPECT_EQ((i / kW / 4) % 3, index) << "row " << i / kW;
          }
          split[i] += part[i];
        }
      }
      EXPECT_EQ(split, all);
    }
  }
}

// In a perspective view the attributes at a pixel are those of the point of
// the triangle's plane that the pixel centre's ray meets.
// A thread's rows reach a span of rows exactly when one of the span's rows
// is the thread's: every span of up to 70 rows against bands of 1 to 9 rows
// shared by 1 to 9 threads.
TEST(RasterScan, ARowSpanMeetsAThreadsRowsWhenOneOfItsRowsIsTheThreads) {
  for (int height = 1; height <= 9; ++height) {
    for (int count = 1; count <= 9; ++count) {
      for (int index = 0; index < count; ++index) {
        const Rows rows{height, count, index};
        for (int first = 0; first < 70; ++first) {
          for (int last = first - 1; last < 70; ++last) {
            bool any = false;
            for (int y = first; y <= last && !any; ++y) any = rows.Has(y);
            ASSERT_EQ(rows.AnyFrom(first, last), any)
                << "rows " << first << " to " << last << ", bands of " << height << ", thread " << index << " of " << count;
          }
        }
      }
    }
  }
}

TEST(RasterScan, APixelGetsTheDepthAndAttributesOfThePointItsCentreSees) {
  View v;
  v.screenW = 40;
  v.screenH = 30;
  v.fov = 1.0f;
  const Projector proj(v);
  // A plane leaning away to the right; u and v are the point's x and y.
  ViewVertex tri[3];
  const Point3 corners[3] = {Point3(-3, -2, -4), Point3(6, -2, -12), Point3(-3, 4, -4)};
  for (int i = 0; i < 3; ++i) tri[i] = {corners[i], corners[i].x, corners[i].y};
  int seen = 0;
  ScanTriangle(proj, tri[0], tri[1], tri[2], Rows{}, [&](const PixelSample& s) {
    ++seen;
    // The ray through the centre, and where it meets the plane z = -4 - (x + 3) * 8 / 9.
    const double dx = (s.x + 0.5 - 20.0) / proj.focal, dy = (15.0 - (s.y + 0.5)) / proj.focal;
    const double depth = (4.0 + 3.0 * 8.0 / 9.0) / (1.0 - dx * 8.0 / 9.0);
    const double x = dx * depth, y = dy * depth;
    EXPECT_NEAR(s.invDepth, 1.0 / depth, 1e-5 / depth) << s.x << ", " << s.y;
    EXPECT_NEAR(s.U(), x, 1e-3) << s.x << ", " << s.y;
    EXPECT_NEAR(s.V(), y, 1e-3) << s.x << ", " << s.y;
    const Point3 p = s.P();
    EXPECT_NEAR(p.x, x, 1e-3);
    EXPECT_NEAR(p.y, y, 1e-3);
    EXPECT_NEAR(p.z, -depth, 1e-3);
  });
  EXPECT_GT(seen, 100);
}

ViewVertex V(float x, float y, float z) { return {Point3(x, y, z), x, y}; }

TEST(RasterClip, TheNearPlaneKeepsWhatIsInFront) {
  struct Case {
    const char* label;
    ViewVertex tri[3];
    int vertices;
  };
  const Case cases[] = {
      {"wholly in front", {V(0, 0, -1), V(1, 0, -1), V(0, 1, -2)}, 3},
      {"one corner behind", {V(0, 0, 1), V(1, 0, -1), V(0, 1, -2)}, 4},
      {"two corners behind", {V(0, 0, 1), V(1, 0, 2), V(0, 1, -2)}, 3},
      {"wholly behind", {V(0, 0, 1), V(1, 0, 0), V(0, 1, 2)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ViewVertex out[4];
    const int n = ClipNear(c.tri, out);
    EXPECT_EQ(n, c.vertices);
    for (int i = 0; i < n; ++i) {
      EXPECT_LE(out[i].p.z, -kNear * 0.999f);
      // Attributes follow the position along the cut edge.
      EXPECT_NEAR(out[i].u, out[i].p.x, 1e-5);
      EXPECT_NEAR(out[i].v, out[i].p.y, 1e-5);
    }
  }
}

// Two triangles that share an edge through the near plane or the guard band
// must cut it at the same point, or a crack opens between them.
TEST(RasterClip, ASharedEdgeIsCutAtTheSamePointFromEitherSide) {
  View v;
  v.screenW = 64;
  v.screenH = 48;
  v.fov = 1.2f;
  const Projector proj(v);
  struct Case {
    const char* label;
    ViewVertex a, b, left, right;  // the edge a-b, and the far corners of the two triangles
  };
  const Case cases[] = {
      {"near plane", V(0.3f, -0.7f, 2.0f), V(-0.2f, 0.4f, -3.0f), V(-5, -1, -4), V(5, 1, -4)},
      {"guard band", V(-1e7f, 0.5f, -0.02f), V(2, 1, -3), V(1, -5, -5), V(1, 5, -5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each triangle lists the edge in its own direction.
    const ViewVertex one[3] = {c.a, c.b, c.left};
    const ViewVertex two[3] = {c.right, c.b, c.a};
    ViewVertex p[kMaxClipped], q[kMaxClipped];
    const int n = ClipToView(proj, one, p), m = ClipToView(proj, two, q);
    ASSERT_GT(n, 0);
    ASSERT_GT(m, 0);
    int shared = 0;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < m; ++j) {
        shared += p[i].p.x == q[j].p.x && p[i].p.y == q[j].p.y && p[i].p.z == q[j].p.z ? 1 : 0;
      }
    }
    // The kept end of the edge and the cut point, in both.
    EXPECT_GE(shared, 2);
  }
}

TEST(RasterClip, AHugeTriangleIsCutToTheGuardBandAndASmallOneIsLeftAlone) {
  View v;
  v.screenW = 64;
  v.screenH = 48;
  v.fov = 1.2f;
  for (bool perspective : {true, false}) {
    SCOPED_TRACE(perspective ? "perspective" : "parallel");
    v.perspective = perspective ? TRUE : FALSE;
    const Projector proj(v);
    const ViewVertex huge[3] = {V(-1e9f, -1e9f, -0.5f), V(1e9f, -1e8f, -0.5f), V(3, 1e9f, -2)};
    ViewVertex out[kMaxClipped];
    const int n = ClipToView(proj, huge, out);
    ASSERT_GE(n, 3);
    for (int i = 0; i < n; ++i) {
      float sx, sy, w;
      proj.Project(out[i].p, sx, sy, w);
      EXPECT_LE(std::fabs(sx - 32.0f), kGuardBand * 1.001) << i;
      EXPECT_LE(std::fabs(sy - 24.0f), kGuardBand * 1.001) << i;
    }
    // The picture's middle is still inside what is left.
    int centre = 0;
    for (int i = 1; i + 1 < n; ++i) {
      ScanTriangle(proj, out[0], out[i], out[i + 1], Rows{}, [&](const PixelSample& s) {
        centre += s.x == 32 && s.y == 24 ? 1 : 0;
      });
    }
    EXPECT_EQ(centre, 1);
    const ViewVertex small[3] = {V(-1, -1, -3), V(1, -1, -3), V(0, 1, -3)};
    ASSERT_EQ(ClipToView(proj, small, out), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i].p, small[i].p);
  }
}

}  // namespace
