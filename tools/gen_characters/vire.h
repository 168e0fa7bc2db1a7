// Vire: a VRM 0.x person of our own design. Modelled facing +Z with the left at +X like
// everything else here, then turned half a turn about Y as it is written, since VRM 0.x models
// face -Z.
#pragma once

#include <cstdint>
#include <vector>

namespace gen_characters {

// vire.glb: the face, body and hair meshes, each with its own skin, and the VRM extension.
std::vector<std::uint8_t> vireGlb();

}  // namespace gen_characters
