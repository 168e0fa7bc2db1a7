// Vire's skeleton, with the VRM humanoid bone each joint stands for.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "skeleton.h"

namespace gen_characters {

struct VireRig {
  Skeleton sk;
  std::vector<std::pair<std::string, int>> humanoid;  // VRM bone name → joint
};

struct VireDigit {
  const char* name;  // VRM finger name
  Vec3 proximal;     // from the hand, left side
  Vec3 along;
  double length1, length2, tip;
  double radius;
};

// clang-format off
inline const VireDigit VIRE_DIGITS[] = {
    {"Thumb",  {0.016, -0.008, 0.022},   {0.6, -0.22, 0.77}, 0.030, 0.026, 0.022, 0.0092},
    {"Index",  {0.088, 0.0005, 0.021},   {1, 0, 0.05},       0.032, 0.021, 0.019, 0.0078},
    {"Middle", {0.092, 0.0005, 0.0045},  {1, 0, 0},          0.035, 0.023, 0.020, 0.0082},
    {"Ring",   {0.089, 0, -0.0125},      {1, 0, -0.04},      0.032, 0.021, 0.019, 0.0076},
    {"Little", {0.082, -0.001, -0.028},  {1, 0, -0.10},      0.025, 0.017, 0.016, 0.0066},
};
// clang-format on

VireRig vireRig();

}  // namespace gen_characters
