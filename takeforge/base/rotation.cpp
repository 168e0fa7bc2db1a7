/*
 * Converts rotations between axis angles, quaternions, Euler angles and matrices, keeping no state
 * between calls. The axis indexes eulerOrderOf parses from letters choose the formulas in
 * decomposeEuler. Degrees go in through axisRotation, but decomposeEuler gives radians back.
 */
#include "rotation.h"

#include <algorithm>
#include <cmath>
#include <glm/matrix.hpp>
#include <limits>

namespace takeforge {
namespace {

// At or above this magnitude of the element under the arcsine the order is in gimbal lock.
constexpr double GIMBAL = 0.9999999;

// Rounding can leave a matrix element just past 1, where asin would return NaN.
double clampedAsin(double v) { return std::asin(std::clamp(v, -1.0, 1.0)); }

}  // namespace

Quat shortestArc(const Vec3& f, const Vec3& t) {
  const double w = glm::dot(f, t) + 1;
  // Near w = 0 the cross product vanishes too and gives no axis. Comparing f.x with f.z picks a
  // perpendicular that cannot be zero: f = (1, 0, 0) gets a half turn about Y.
  if (w < std::numeric_limits<double>::epsilon()) {
    const Vec3 axis = std::fabs(f.x) > std::fabs(f.z) ? Vec3(-f.y, f.x, 0) : Vec3(0, -f.z, f.y);
    return glm::normalize(Quat(0, axis.x, axis.y, axis.z));
  }
  // For an angle a, (1 + cos a, axis * sin a) is a multiple of the half-angle quaternion, so
  // normalizing is enough.
  const Vec3 axis = glm::cross(f, t);
  return glm::normalize(Quat(w, axis.x, axis.y, axis.z));
}

glm::dmat4 trsMatrix(const Vec3& translation, const Quat& rotation, const Vec3& scale) {
  glm::dmat4 m = glm::mat4_cast(rotation);
  m[0] *= scale.x;
  m[1] *= scale.y;
  m[2] *= scale.z;
  m[3] = glm::dvec4(translation, 1.0);
  return m;
}

Quat axisRotation(int axis, double degrees) {
  double half = degrees * DEG * 0.5;
  Vec3 v(0.0);
  v[axis] = std::sin(half);
  return Quat(std::cos(half), v.x, v.y, v.z);
}

std::optional<EulerOrder> eulerOrderOf(std::string_view letters) {
  if (letters.size() != 3) return std::nullopt;
  EulerOrder order{};
  for (int i = 0; i < 3; ++i) {
    char c = letters[i];
    if (c < 'X' || c > 'Z') return std::nullopt;
    order[i] = c - 'X';
  }
  if (order[0] == order[1] || order[1] == order[2] || order[0] == order[2]) return std::nullopt;
  return order;
}

Vec3 decomposeEuler(const Quat& q, const EulerOrder& order) {
  glm::dmat3 m = glm::mat3_cast(glm::normalize(q));
  // m(r, c): row r, column c, both 1-based; glm stores columns.
  auto e = [&m](int r, int c) { return m[c - 1][r - 1]; };
  double x = 0, y = 0, z = 0;
  // The order as a base-3 number: ZXY is 2 * 9 + 0 * 3 + 1 = 19. The default also takes orders
  // with a repeated axis, so pass distinct ones.
  const int code = order[0] * 9 + order[1] * 3 + order[2];
  switch (code) {
    case 0 * 9 + 1 * 3 + 2:  // XYZ
      y = clampedAsin(e(1, 3));
      if (std::fabs(e(1, 3)) < GIMBAL) {
        x = std::atan2(-e(2, 3), e(3, 3));
        z = std::atan2(-e(1, 2), e(1, 1));
      } else {
        // In lock only the combined turn of the first and last axes is defined. Here and in the
        // other cases the last axis keeps 0 and the first takes it all.
        x = std::atan2(e(3, 2), e(2, 2));
      }
      break;
    case 1 * 9 + 0 * 3 + 2:  // YXZ
      x = clampedAsin(-e(2, 3));
      if (std::fabs(e(2, 3)) < GIMBAL) {
        y = std::atan2(e(1, 3), e(3, 3));
        z = std::atan2(e(2, 1), e(2, 2));
      } else {
        y = std::atan2(-e(3, 1), e(1, 1));
      }
      break;
    case 2 * 9 + 0 * 3 + 1:  // ZXY
      x = clampedAsin(e(3, 2));
      if (std::fabs(e(3, 2)) < GIMBAL) {
        y = std::atan2(-e(3, 1), e(3, 3));
        z = std::atan2(-e(1, 2), e(2, 2));
      } else {
        z = std::atan2(e(2, 1), e(1, 1));
      }
      break;
    case 2 * 9 + 1 * 3 + 0:  // ZYX
      y = clampedAsin(-e(3, 1));
      if (std::fabs(e(3, 1)) < GIMBAL) {
        x = std::atan2(e(3, 2), e(3, 3));
        z = std::atan2(e(2, 1), e(1, 1));
      } else {
        z = std::atan2(-e(1, 2), e(2, 2));
      }
      break;
    case 1 * 9 + 2 * 3 + 0:  // YZX
      z = clampedAsin(e(2, 1));
      if (std::fabs(e(2, 1)) < GIMBAL) {
        x = std::atan2(-e(2, 3), e(2, 2));
        y = std::atan2(-e(3, 1), e(1, 1));
      } else {
        y = std::atan2(e(1, 3), e(3, 3));
      }
      break;
    default:  // XZY
      z = clampedAsin(-e(1, 2));
      if (std::fabs(e(1, 2)) < GIMBAL) {
        x = std::atan2(e(3, 2), e(2, 2));
        y = std::atan2(e(1, 3), e(1, 1));
      } else {
        x = std::atan2(-e(2, 3), e(3, 3));
      }
      break;
  }
  return Vec3(x, y, z);
}

Quat rotationOf(const glm::dmat4& m) {
  glm::dmat3 r(m);
  for (int i = 0; i < 3; ++i) {
    const double len = glm::length(r[i]);
    if (len != 0) r[i] /= len;
  }
  // quat_cast needs a matrix without mirroring. A Y mirror, diag(1, -1, 1), becomes diag(-1, -1,
  // 1), a half turn about Z.
  if (glm::determinant(r) < 0) r[0] = -r[0];
  return glm::normalize(glm::quat_cast(r));
}

}  // namespace takeforge
