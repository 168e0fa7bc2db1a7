// Recognising the joints the naming rules leave without a slot.
//
// The naming rules (slots.h) decide first. This step only fills slots they left empty, never
// moves or removes one they assigned and never gives one joint two slots. It knows a few
// widespread skeleton conventions by name and, for takes, falls back on the skeleton's shape:
// two alike limb chains hanging from the hips, a spine opposite them, two arm chains from its
// upper end.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "rotation.h"
#include "slots.h"

namespace takeforge {

// One joint of a skeleton as recognition sees it. End Sites shape the skeleton but play no slot.
struct SkeletonJoint {
  std::string_view name;
  int parent = -1;  // index into the joint list, -1 at the top
  Vec3 rest{0.0};   // rest position, any one frame for the whole skeleton
  bool isEnd = false;
};

// Why recognition filled a slot: the convention's name, or "shape".
inline constexpr std::string_view BY_SHAPE = "shape";

struct Recognition {
  SlotMap slots = NO_SLOTS;                        // the rules' map with the filled slots added
  std::array<std::string_view, SLOT_COUNT> why{};  // empty where the rules decided or none
};

// The rules' map (joint indexes) completed by name conventions and, when `byShape`, by shape.
Recognition recognizeSlots(const std::vector<SkeletonJoint>& joints, const SlotMap& rules,
                           bool byShape);

// How many slots recognition filled.
int recognizedCount(const Recognition& recognition);

}  // namespace takeforge
