// Colours of materials and maps: Color (red, green, blue) and AColor (with
// alpha), floats with 1.0 the full value. Small value types, black by default.
#pragma once

// Does component-wise arithmetic on colours without clamping, so results may leave the 0 to 1
// range. A Color becomes an AColor through an explicit constructor, and Lerp blends two AColors
// with their scaling and addition operators.
class Color {
 public:
  float r = 0.0f, g = 0.0f, b = 0.0f;

  constexpr Color() noexcept = default;
  constexpr Color(float cr, float cg, float cb) noexcept : r(cr), g(cg), b(cb) {}
  constexpr Color operator+(const Color& c) const noexcept { return {r + c.r, g + c.g, b + c.b}; }
  constexpr Color operator-(const Color& c) const noexcept { return {r - c.r, g - c.g, b - c.b}; }
  constexpr Color operator*(float f) const noexcept { return {r * f, g * f, b * f}; }
  // Exact comparison with no tolerance: values that differ by rounding are unequal, and a NaN
  // component makes a colour unequal even to itself.
  constexpr bool operator==(const Color& c) const noexcept { return r == c.r && g == c.g && b == c.b; }
  constexpr bool operator!=(const Color& c) const noexcept { return !(*this == c); }
};

class AColor {
 public:
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;

  constexpr AColor() noexcept = default;
  constexpr AColor(float cr, float cg, float cb, float ca = 1.0f) noexcept : r(cr), g(cg), b(cb), a(ca) {}
  // Explicit, so a Color is not silently given an alpha of 1.
  constexpr explicit AColor(const Color& c, float ca = 1.0f) noexcept : r(c.r), g(c.g), b(c.b), a(ca) {}
  constexpr AColor operator+(const AColor& c) const noexcept { return {r + c.r, g + c.g, b + c.b, a + c.a}; }
  // Alpha is scaled too, which Lerp needs: at u = 0.25, two alphas of 1 give 0.75 + 0.25 = 1.
  constexpr AColor operator*(float f) const noexcept { return {r * f, g * f, b * f, a * f}; }
  constexpr bool operator==(const AColor& c) const noexcept { return r == c.r && g == c.g && b == c.b && a == c.a; }
  constexpr bool operator!=(const AColor& c) const noexcept { return !(*this == c); }
};

// (1 - u) * a + u * b.
constexpr AColor Lerp(const AColor& a, const AColor& b, float u) noexcept { return a * (1.0f - u) + b * u; }
