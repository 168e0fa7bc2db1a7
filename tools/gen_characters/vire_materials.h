// Vire's materials, in the order the file lists them.
#pragma once

#include <vector>

#include "gltf.h"

namespace gen_characters {

enum VireMaterial {
  SKIN,
  SHIRT,
  PANTS,
  SHOES,
  SOLES,
  HAIR,
  EYE_WHITE,
  IRIS,
  PUPIL,
  EYE_LIGHT,
  BROW,
  MOUTH,
  BLUSH,
  VIRE_MATERIALS
};

std::vector<Material> vireMaterials();

}  // namespace gen_characters
