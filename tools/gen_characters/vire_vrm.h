// The VRM 0.x extension of Vire's file: meta, humanoid bones, first person, expressions and
// material properties.
#pragma once

#include <vector>

#include "gltf.h"
#include "vire_rig.h"

namespace gen_characters {

// nodeOf: the file's node of each joint.
ojson vrmExtension(const VireRig& rig, const std::vector<int>& nodeOf,
                   const std::vector<Material>& materials);

}  // namespace gen_characters
