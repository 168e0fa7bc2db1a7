/*
 * Builds the joint list and answers lookups in it. Since add works out a joint's world transform
 * from its parent's, parents must be added before children, and later edits to a joint do not
 * reach its descendants.
 */
#include "skeleton.h"

#include <glm/gtc/quaternion.hpp>
#include <stdexcept>

namespace gen_characters {

glm::dmat4 worldMatrix(const Joint& j) {
  glm::dmat4 m = glm::mat4_cast(j.worldRotation);
  m[3] = glm::dvec4(j.world, 1);
  return m;
}

int Skeleton::add(const std::string& name, int parent, const Vec3& offset, const Quat& local) {
  Joint j;
  j.name = name;
  j.parent = parent;
  j.offset = offset;
  j.rotation = local;
  if (parent >= 0) {
    const Joint& p = joints[parent];
    j.world = p.world + p.worldRotation * offset;
    j.worldRotation = p.worldRotation * local;
  } else {
    j.world = offset;
    j.worldRotation = local;
  }
  joints.push_back(j);
  const int index = static_cast<int>(joints.size() - 1);
  // The parent is looked up again by index, because push_back may have moved the joints in memory.
  if (parent >= 0) joints[parent].children.push_back(index);
  return index;
}

int Skeleton::find(const std::string& name) const {
  for (std::size_t i = 0; i < joints.size(); ++i) {
    if (joints[i].name == name) return static_cast<int>(i);
  }
  throw std::logic_error("no joint " + name);
}

}  // namespace gen_characters
