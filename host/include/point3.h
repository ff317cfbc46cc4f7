// Points and vectors of the geometry library: Point2, Point3 (floats) and
// IPoint2 (integer screen positions). Small value types with public fields,
// zero by default.
#pragma once

#include <cmath>
#include <type_traits>

// Component-wise arithmetic on small float and integer tuples, with dot and cross products, length
// and normalisation for the three-component type. Binary operators return a new value and leave
// both operands alone, while the compound ones change the object in place and return it for
// chaining. The free functions mostly forward to the members, so both spellings give the same
// result. Operands are not checked, and equality is exact, without a tolerance.
class Point3 {
 public:
  float x = 0.0f, y = 0.0f, z = 0.0f;

  constexpr Point3() noexcept = default;
  // From any three numbers (float, double, int, in any mix).
  template <typename A, typename B, typename C,
            typename = std::enable_if_t<std::is_arithmetic_v<A> && std::is_arithmetic_v<B> && std::is_arithmetic_v<C>>>
  constexpr Point3(A px, B py, C pz) noexcept
      : x(static_cast<float>(px)), y(static_cast<float>(py)), z(static_cast<float>(pz)) {}

  // Component access by index 0..2.
  constexpr float& operator[](int i) noexcept { return i == 0 ? x : (i == 1 ? y : z); }
  // Any index other than 0 or 1 gives z, so an index out of range still reads a field of this
  // object.
  constexpr float operator[](int i) const noexcept { return i == 0 ? x : (i == 1 ? y : z); }

  constexpr Point3 operator-() const noexcept { return {-x, -y, -z}; }
  constexpr Point3 operator+(const Point3& p) const noexcept { return {x + p.x, y + p.y, z + p.z}; }
  constexpr Point3 operator-(const Point3& p) const noexcept { return {x - p.x, y - p.y, z - p.z}; }
  constexpr Point3 operator*(float f) const noexcept { return {x * f, y * f, z * f}; }
  // Needs a nonzero f for a finite result; Normalize tests the length before dividing for this
  // reason.
  constexpr Point3 operator/(float f) const noexcept { return {x / f, y / f, z / f}; }
  // Component-wise product.
  constexpr Point3 operator*(const Point3& p) const noexcept { return {x * p.x, y * p.y, z * p.z}; }
  // Cross product.
  constexpr Point3 operator^(const Point3& p) const noexcept {
    // The order of the operands sets the sign: (1,0,0) ^ (0,1,0) is (0,0,1), and swapping them
    // gives (0,0,-1).
    return {y * p.z - z * p.y, z * p.x - x * p.z, x * p.y - y * p.x};
  }
  constexpr Point3& operator+=(const Point3& p) noexcept { x += p.x; y += p.y; z += p.z; return *this; }
  constexpr Point3& operator-=(const Point3& p) noexcept { x -= p.x; y -= p.y; z -= p.z; return *this; }
  // f is a copy, so v *= v.x scales all three fields by the old x.
  constexpr Point3& operator*=(float f) noexcept { x *= f; y *= f; z *= f; return *this; }
  // A NaN component makes a point unequal even to itself, while 0 and -0 compare equal.
  constexpr bool operator==(const Point3& p) const noexcept { return x == p.x && y == p.y && z == p.z; }
  constexpr bool operator!=(const Point3& p) const noexcept { return !(*this == p); }

  float Length() const noexcept { return std::sqrt(x * x + y * y + z * z); }
  // Avoids the square root, enough for comparing distances: (3,4,0) gives 25 where Length gives 5.
  constexpr float LengthSquared() const noexcept { return x * x + y * y + z * z; }
  // This vector scaled to length 1; a zero vector stays zero.
  Point3 Normalize() const noexcept {
    float l = Length();
    // For (0,3,4) l is 5 and the result (0,0.6,0.8); a NaN length fails the test too, so the
    // vector comes back unchanged.
    return l > 0.0f ? *this / l : *this;
  }
};

constexpr Point3 operator*(float f, const Point3& p) noexcept { return p * f; }
// Dot product.
constexpr float DotProd(const Point3& a, const Point3& b) noexcept { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr Point3 CrossProd(const Point3& a, const Point3& b) noexcept { return a ^ b; }
inline float Length(const Point3& p) noexcept { return p.Length(); }
inline Point3 Normalize(const Point3& p) noexcept { return p.Normalize(); }

class Point2 {
 public:
  float x = 0.0f, y = 0.0f;

  constexpr Point2() noexcept = default;
  // Takes floats only, so int or double variables inside braces are a narrowing error, unlike with
  // Point3.
  constexpr Point2(float px, float py) noexcept : x(px), y(py) {}
  constexpr Point2 operator+(const Point2& p) const noexcept { return {x + p.x, y + p.y}; }
  constexpr Point2 operator-(const Point2& p) const noexcept { return {x - p.x, y - p.y}; }
  constexpr Point2 operator*(float f) const noexcept { return {x * f, y * f}; }
  constexpr bool operator==(const Point2& p) const noexcept { return x == p.x && y == p.y; }
  constexpr bool operator!=(const Point2& p) const noexcept { return !(*this == p); }
};

// An integer position, such as a mouse position in a viewport.
class IPoint2 {
 public:
  int x = 0, y = 0;

  constexpr IPoint2() noexcept = default;
  constexpr IPoint2(int px, int py) noexcept : x(px), y(py) {}
  // Each sum must fit in an int, since signed overflow is undefined.
  constexpr IPoint2 operator+(const IPoint2& p) const noexcept { return {x + p.x, y + p.y}; }
  constexpr IPoint2 operator-(const IPoint2& p) const noexcept { return {x - p.x, y - p.y}; }
  constexpr bool operator==(const IPoint2& p) const noexcept { return x == p.x && y == p.y; }
  constexpr bool operator!=(const IPoint2& p) const noexcept { return !(*this == p); }
};
