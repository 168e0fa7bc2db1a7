// Rotation helpers under the engine's conventions: quaternions (x, y, z, w) where a*b applies b
// first, Euler orders naming the matrix product ("ZXY" is Rz*Rx*Ry), angles in degrees at the
// edges of the engine.
#pragma once

#include <array>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <optional>
#include <string_view>

namespace takeforge {

using Quat = glm::dquat;
using Vec3 = glm::dvec3;

inline constexpr double DEG = 3.14159265358979323846 / 180.0;

// Axis indexes 0, 1, 2 for X, Y, Z.
using EulerOrder = std::array<int, 3>;

// Rotation about one coordinate axis by an angle in degrees.
Quat axisRotation(int axis, double degrees);

// The order of three distinct axes written as letters ("XYZ" ... "ZYX"); none otherwise.
std::optional<EulerOrder> eulerOrderOf(std::string_view letters);

// Angles in radians (indexed by axis: x, y, z) whose product in `order` gives q.
Vec3 decomposeEuler(const Quat& q, const EulerOrder& order);

// The shortest-arc rotation taking unit vector f onto unit vector t; opposite vectors get a half
// turn about a perpendicular chosen from f alone.
Quat shortestArc(const Vec3& f, const Vec3& t);

// The rotation part of an affine matrix (a mirroring matrix counts as a negative X scale).
Quat rotationOf(const glm::dmat4& m);

// Translation · rotation · scale as one column-major matrix.
glm::dmat4 trsMatrix(const Vec3& translation, const Quat& rotation, const Vec3& scale);

// The rotation mirrored through the plane X = 0.
inline Quat reflectX(const Quat& q) { return Quat(q.w, q.x, -q.y, -q.z); }

}  // namespace takeforge
