// A skeleton as it is modelled: joints added under their parents with their offsets, each one's
// world bind transform kept as it is added.
#pragma once

#include <glm/mat4x4.hpp>
#include <string>
#include <vector>

#include "shape_math.h"

namespace gen_characters {

// A joint of a skeleton: its place relative to its parent as written to the file, and its
// world bind transform.
struct Joint {
  std::string name;
  int parent = -1;  // -1 for the skeleton's top
  Vec3 offset{0.0};
  Quat rotation{1, 0, 0, 0};
  Vec3 world{0.0};
  Quat worldRotation{1, 0, 0, 0};
  std::vector<int> children;
};

glm::dmat4 worldMatrix(const Joint& j);

struct Skeleton {
  std::vector<Joint> joints;

  int add(const std::string& name, int parent, const Vec3& offset,
          const Quat& local = Quat(1, 0, 0, 0));
  int find(const std::string& name) const;
  Vec3 at(const std::string& name) const { return joints[find(name)].world; }
};

}  // namespace gen_characters
