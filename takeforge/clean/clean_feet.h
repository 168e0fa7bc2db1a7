// Foot contacts and slide fixing: finding where each foot is planted, measuring how much it
// slides there, and turning the source's legs so that it does not.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bvh.h"
#include "clean.h"

namespace takeforge {

// The plants of a take with the edits applied; none for a take without frames, with a frame time
// not above 0, or whose skeleton lacks a left or a right foot.
std::optional<ContactsRecord> detectContacts(const BvhData& take, const PlantEdits* edits);

// Mean horizontal slide of each foot's track during its plants, away from where the plant
// began, as a fraction of the body height; 0 with no plant frames.
double slideMetric(const ContactsRecord& record);

struct ConstraintResult {
  int limited = 0;              // corrections capped, or legs the solver failed on
  double maxResidual = 0;       // support point to goal, after solving
  double maxCapResidual = 0;    // how far a correction went past its cap
  double maxReachResidual = 0;  // solved support point to the capped goal
  double maxPelvisDrop = 0;
  double maxYawFix = 0;  // radians
  std::vector<Side> supportedLegs;
};

// Holds each support point during plants by turning thigh, shin and foot in `rows` (changed in
// place). Pinned: one anchor per plant, with a small pelvis drop where a leg cannot reach and
// the foot turned to one heading. Unpinned: back to where the unchanged take had it.
ConstraintResult constrainSourceFeet(const BvhData& take, FrameTable& rows,
                                     const ContactsRecord& record, bool pin);

struct FixResult : ConstraintResult {
  FrameTable frames;
  PerSide<Spans> contacts;  // plants of the supported legs; empty for the others
  double before = 0;        // slide before and after: the larger of the toe and heel measures
  double after = 0;
  double toeBefore = 0, toeAfter = 0, heelBefore = 0, heelAfter = 0;
  double height = 0;
  int F = 0;
  bool changed = false;
  int airborneFrames = 0;
  std::string error;  // on failure, the only field set
};

inline constexpr const char* NO_FEET = "No feet found or invalid clip timing";
inline constexpr const char* TOO_SHORT_TO_LOCK = "Clip too short to lock feet";
inline constexpr const char* NO_LEG_CHAINS =
    "Foot cleanup needs direct thigh → shin → foot chains with three rotation channels";

// Removes foot sliding: the pinned constraint on a copy of the rows, and the slide measured
// before and after over the same plants.
FixResult fixFeet(const BvhData& take, const PlantEdits* edits);

// True when any value of any row differs by more than the smallest change that counts.
bool framesChanged(const FrameTable& a, const FrameTable& b);

}  // namespace takeforge
