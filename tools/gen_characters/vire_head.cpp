#include "vire_head.h"

#include <glm/geometric.hpp>

namespace gen_characters {

namespace {

double bump(const Vec3& d, const Vec3& at, double width) {
  return std::exp(-glm::dot(d - at, d - at) / sq(width));
}

bool insideHead(const Vec3& p) {
  const Vec3 v = p - HEAD_CENTRE;
  const double len = glm::length(v);
  return len < headRadius(v / len);
}

// Depth of the face seen straight on at (x, y).
double faceDepth(double x, double y) {
  double inner = HEAD_CENTRE.z, outer = HEAD_CENTRE.z + 0.3;
  for (int i = 0; i < 50; ++i) {
    const double mid = (inner + outer) / 2;
    (insideHead({x, y, mid}) ? inner : outer) = mid;
  }
  return (inner + outer) / 2;
}

}  // namespace

double headRadius(const Vec3& d) {
  double r = 1 / std::sqrt(sq(d.x / 0.097) + sq(d.y / 0.111) + sq(d.z / 0.100));
  // A narrower jaw: the lower sides draw in, and the back of the skull tucks in towards the
  // neck.
  const double low = smoothstep(0.0, 0.85, -d.y);
  const double side = d.x * d.x / (d.x * d.x + d.z * d.z + 1e-12);
  r *= 1 - 0.20 * low * side - 0.22 * low * std::max(0.0, -d.z);
  r += 0.010 * bump(d, glm::normalize(Vec3(0, -0.72, 0.69)), 0.22);  // chin
  for (double sx : {-1.0, 1.0})
    r += 0.004 * bump(d, glm::normalize(Vec3(sx * 0.5, -0.3, 0.8)), 0.3);
  return HEAD_SCALE * r;
}

Vec3 faceNormal(double x, double y) {
  const double h = 2e-4;
  const double dx = (faceDepth(x + h, y) - faceDepth(x - h, y)) / (2 * h);
  const double dy = (faceDepth(x, y + h) - faceDepth(x, y - h)) / (2 * h);
  return glm::normalize(Vec3(-dx, -dy, 1));
}

Vec3 onFace(double xDesign, double yDesign, double lift) {
  const double x = HEAD_SCALE * xDesign;
  const double y = HEAD_CENTRE.y + HEAD_SCALE * (yDesign - DESIGN_Y);
  return Vec3(x, y, faceDepth(x, y)) + lift * faceNormal(x, y);
}

}  // namespace gen_characters
