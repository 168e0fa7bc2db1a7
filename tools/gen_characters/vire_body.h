// Vire's body: shirt, neck, trousers, shoes and soles, arms and hands, skinned to the rig.
#pragma once

#include <vector>

#include "gltf.h"
#include "vire_rig.h"

namespace gen_characters {

// One primitive per body material, indexed SKIN to SOLES.
std::vector<Prim> vireBody(const VireRig& rig);

}  // namespace gen_characters
