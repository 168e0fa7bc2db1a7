/*
 * Fills the material table, giving each entry a name, a colour written as sRGB hex and converted
 * by fromSrgb, and a scalar.
 */
#include "vire_materials.h"

namespace gen_characters {

std::vector<Material> vireMaterials() {
  // Sized by the enum's closing count and filled by index, so an entry's position is its enum
  // value whatever the order of these lines. An enumerator added without a line here keeps a
  // default Material.
  std::vector<Material> materials(VIRE_MATERIALS);
  materials[SKIN] = {"Skin", fromSrgb(0xf1c7a5), 0.6};
  materials[SHIRT] = {"Shirt", fromSrgb(0x3fa7a0), 0.85};
  materials[PANTS] = {"Trousers", fromSrgb(0x2e3a5c), 0.85};
  materials[SHOES] = {"Shoes", fromSrgb(0xe4574c), 0.5};
  materials[SOLES] = {"Soles", fromSrgb(0xf3efe6), 0.7};
  materials[HAIR] = {"Hair", fromSrgb(0x6b4130), 0.55};
  materials[EYE_WHITE] = {"EyeWhite", fromSrgb(0xfbfaf6), 0.3};
  materials[IRIS] = {"Iris", fromSrgb(0x3e7cb1), 0.3};
  materials[PUPIL] = {"Pupil", fromSrgb(0x1b1d2a), 0.2};
  materials[EYE_LIGHT] = {"EyeHighlight", fromSrgb(0xffffff), 0.1};
  materials[BROW] = {"Brow", fromSrgb(0x3a2620), 0.8};
  materials[MOUTH] = {"Mouth", fromSrgb(0x9c3f46), 0.6};
  materials[BLUSH] = {"Blush", fromSrgb(0xf4a3a0), 0.8};
  return materials;
}

}  // namespace gen_characters
