// The mannequin (takeforge_mannequin.glb): a rigid, segmented figure on the 57-joint skeleton,
// +Z forward, left at +X.
#pragma once

#include <cstdint>
#include <vector>

namespace gen_characters {

std::vector<std::uint8_t> mannequinGlb();

}  // namespace gen_characters
