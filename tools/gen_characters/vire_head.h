// Vire's head: a surface seen from its centre, so that any direction finds it once, and the face
// on it where the features are painted.
#pragma once

#include "shape_math.h"

namespace gen_characters {

// Face features are laid out for a head centred at DESIGN_Y; the head itself is that design
// scaled by HEAD_SCALE about HEAD_CENTRE.
inline const Vec3 HEAD_CENTRE(0, 1.511, 0.004);
inline constexpr double DESIGN_Y = 1.505;
inline constexpr double HEAD_SCALE = 1.08;

// The left eye's place in the face's layout; the right one mirrors it.
inline const Vec3 EYE_LEFT(0.040, 1.492, 0);  // x, y on the face; z from the surface

// The head's distance from HEAD_CENTRE along the unit direction d.
double headRadius(const Vec3& d);

inline Vec3 headPoint(const Vec3& d) { return HEAD_CENTRE + headRadius(d) * d; }

// The normal of the face seen straight on at (x, y).
Vec3 faceNormal(double x, double y);

// A point lifted off the face along its normal: how the painted-on features sit on the head.
// (x, y) is in the layout of the unscaled design.
Vec3 onFace(double xDesign, double yDesign, double lift);

}  // namespace gen_characters
