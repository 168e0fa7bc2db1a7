// The small numbers the modelling is written in: easing, a smooth curve through knots, and the
// micrometre positions are rounded to.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "rotation.h"

namespace gen_characters {

using takeforge::Quat;
using takeforge::Vec3;

inline constexpr double PI = 3.14159265358979323846;

inline double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }
inline double lerp(double a, double b, double t) { return a + (b - a) * t; }
inline double smoothstep(double e0, double e1, double x) {
  const double t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}
inline double sq(double x) { return x * x; }

// A smooth curve through (x, y) knots, flat at the ends (cubic Hermite, Catmull-Rom slopes).
struct Curve {
  std::vector<std::array<double, 2>> knots;  // increasing x

  double operator()(double x) const {
    const std::size_t n = knots.size();
    if (x <= knots.front()[0]) return knots.front()[1];
    if (x >= knots.back()[0]) return knots.back()[1];
    std::size_t i = 0;
    while (knots[i + 1][0] < x) ++i;
    auto slope = [&](std::size_t k) {
      if (k == 0 || k + 1 == n) return 0.0;
      return (knots[k + 1][1] - knots[k - 1][1]) / (knots[k + 1][0] - knots[k - 1][0]);
    };
    const double x0 = knots[i][0], x1 = knots[i + 1][0], h = x1 - x0;
    const double t = (x - x0) / h;
    const double t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * knots[i][1] + (t3 - 2 * t2 + t) * h * slope(i) +
           (-2 * t3 + 3 * t2) * knots[i + 1][1] + (t3 - t2) * h * slope(i + 1);
  }
};

inline double quantize(double v) { return std::round(v * 1e6) / 1e6; }
inline Vec3 quantize(const Vec3& v) { return {quantize(v.x), quantize(v.y), quantize(v.z)}; }

}  // namespace gen_characters
