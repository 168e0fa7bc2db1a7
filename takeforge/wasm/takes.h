// The handles of a take and of its posable skeleton, shared by the binding files that take them
// as arguments.
#pragma once

#include <emscripten/val.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bvh.h"
#include "source_rig.h"

namespace takeforge::wasm {

using emscripten::val;

// An accepted take held for the studio. The studio frees it with delete() when it drops the take.
class Take {
 public:
  explicit Take(BvhData data) : data_(std::make_shared<BvhData>(std::move(data))) {}

  double numFrames() const { return static_cast<double>(data_->numFrames); }
  double frameTime() const { return data_->frameTime; }
  int channelCount() const { return data_->channelCount; }
  val jointNames() const;
  // The node index of each of jointNames, in the same order (the indexes slot maps use).
  val jointNodes() const;
  val text() const;
  // The same text as UTF-8 bytes (a Uint8Array).
  val textBytes() const;
  val mirrorText(double f0, double f1, double speed) const;
  // Rows a..b (inclusive) as a new take; rows past the end are not there.
  Take slice(double a, double b) const;
  // {take, blend, dropped}: the take looped with `blend` seconds blended into its start; or
  // {error} when it is too short to loop.
  val makeLoop(double blend) const;
  // How far the last pose is from the first, as a fraction of the body height.
  double seamMetric() const;
  // {rules, auto, recognized, current}: the naming rules' slot map, with the recognition step
  // after them, why each recognised slot was filled, and the map rigs of the take use now; each
  // slot name → node index (recognized: slot name → convention name or "shape").
  val slotMaps() const;
  // The take's own joint map ({slot name: node index}, null for the automatic map). Rigs built
  // before keep the map they were built with; takes made from this one carry it.
  void setJointMap(const val& map);
  // Shared with every rig built from the take, so a rig outlives neither copy nor edit of it.
  std::shared_ptr<const BvhData> data() const { return data_; }

 private:
  std::shared_ptr<BvhData> data_;
};

// A take's posable skeleton. After each pose (its own, or the frame call's) the studio reads
// positions(), a view into wasm memory that is rewritten in place. A view goes stale when wasm
// memory grows, so it is fetched again after each pose rather than kept.
class SourceRigHandle {
 public:
  explicit SourceRigHandle(const Take& take);

  // A fractional frame (the playhead between frames) poses its whole part; frames outside the
  // take change nothing.
  void pose(double frame, bool inPlace);
  void ground();

  val positions() const;
  val sticks() const;
  val srcSlots() const;
  // {body, fingers}: the body and finger slots the take's skeleton found.
  val slotCounts() const;
  // {L: {ankle, toe}, R}: whether each side has an ankle and a toe direction to follow.
  val footMapping() const;
  int nodeCount() const { return static_cast<int>(rig_.boneMap.size()); }
  val nodeNames() const;
  val stickColors() const;
  double scale() const { return rig_.group.scale; }
  double groundY() const { return rig_.group.y; }
  double restHeight() const { return rig_.restHeight; }
  val rootStartXZ() const;

  // For the calls that pose or measure the rig themselves; they then refresh positions().
  SourceRig& engineRig() { return rig_; }
  void positionsChanged();

 private:
  SourceRig rig_;
  std::vector<float> positions_;
  std::vector<std::int32_t> sticks_;
};

}  // namespace takeforge::wasm
