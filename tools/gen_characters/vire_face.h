// Vire's face: the head and the features painted on it, with a morph target per expression key.
#pragma once

#include <array>
#include <vector>

#include "gltf.h"
#include "vire_rig.h"

namespace gen_characters {

inline constexpr int MORPH_COUNT = 12;
inline constexpr std::array<const char*, MORPH_COUNT> VIRE_MORPHS = {
    "browInnerUp",   "browOuterUpLeft", "browOuterUpRight", "browDownLeft",
    "browDownRight", "eyeSquintLeft",   "eyeSquintRight",   "eyeBlinkLeft",
    "eyeBlinkRight", "jawOpen",         "mouthSmileLeft",   "mouthSmileRight"};
enum Morph {
  BROW_INNER_UP,
  BROW_OUTER_UP_L,
  BROW_OUTER_UP_R,
  BROW_DOWN_L,
  BROW_DOWN_R,
  SQUINT_L,
  SQUINT_R,
  BLINK_L,
  BLINK_R,
  JAW_OPEN,
  SMILE_L,
  SMILE_R
};
using Expression = std::array<double, MORPH_COUNT>;

// One primitive per face material (skin, eye white, iris, pupil, eye light, brow and lashes,
// mouth, blush), each morph target as the difference from the neutral face.
std::vector<Prim> vireFacePrims(const VireRig& rig);

}  // namespace gen_characters
