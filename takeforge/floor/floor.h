// The floor under the character: which feet are planted at each frame, the fixed sample of mesh
// vertices its lowest point is measured on, and the floor guard that moves the body so that the
// skinned mesh meets the floor at Y = 0.
#pragma once

#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "character.h"
#include "clean.h"
#include "sides.h"

namespace takeforge {

inline constexpr double FLOOR_Y = 0;
// A floating body whose lowest point is at most this high is pulled fully to the floor (m).
inline constexpr double HOLD_BELOW = 0.04;
// From this height on a floating body is left alone, as in a jump (m).
inline constexpr double FREE_ABOVE = 0.20;
inline constexpr std::size_t SAMPLE_BUDGET = 4000;
inline constexpr std::size_t FOOT_SAMPLE_BUDGET = 800;

// Which feet are planted at each frame, as two byte lists.
struct PlantedTable {
  int F = 0;
  PerSide<FrameMask> planted;

  // Frames at or past F read false.
  PerSide<bool> at(long long f) const {
    if (f < 0 || f >= F) return {false, false};
    return {planted[LEFT][f] != 0, planted[RIGHT][f] != 0};
  }
};

// Whether the record has any plant (the sole pin and the foot plant need one).
inline bool hasPlants(const ContactsRecord* record) {
  return record && (!record->spans[LEFT].empty() || !record->spans[RIGHT].empty());
}

// None when there is no record or it has no plant.
std::optional<PlantedTable> plantedTable(const ContactsRecord* record);

using PlantedFlags = PerSide<bool>;
inline constexpr PlantedFlags ALL_FEET = {true, true};

// The plant of a sorted, disjoint list that holds frame f, or null.
const FrameSpan* plantContaining(const Spans& spans, long long f);

// Which feet the record plants at a frame (a binary search over its plants); none without a
// record or for a negative frame.
std::optional<PlantedFlags> plantedFlagsAt(const ContactsRecord* record, long long f);

// The character's foot vertices, rebuilt when its foot slots change.
const FootVertexSets& footVertices(Character& character);

// Builds the character's floor samples now, rather than on the first frame that measures it
// (they are rebuilt when its foot slots change).
void prepareFloor(Character& character);

// One side's foot parts followed by its toe parts.
std::vector<MeshPart> footParts(const FootVertexSets& sets, Side side);

// Lowest world height of the parts' vertices as posed now; +inf for none.
double lowestOfParts(Character& character, const std::vector<MeshPart>& parts);

// Lowest world height of every vertex of one foot and its toes as posed now; +inf for none.
double lowestOfFoot(Character& character, Side side);

// One side's toe vertices in clusters (made once per foot slot signature).
const VertexClusters& toeClusters(Character& character, Side side);

// Lowest world height of the sampled vertices as posed now (world matrices current). Planted
// feet are left out: their toe vertices, and with wholeFoot their foot vertices too.
double lowestMeshY(Character& character, const std::optional<PlantedFlags>& planted,
                   bool wholeFoot);

// Moves the Hips bone up by dy in world space.
void moveBody(Character& character, double dy);

struct GuardContext {
  std::optional<PlantedFlags> planted;
  std::optional<double> holdBelow;
  std::optional<double> freeAbove;
  std::optional<double> dy;  // steady mode with this offset
  bool feetByPin = false;    // steady mode: both feet left to the sole pin
};

struct GuardResult {
  double lift = 0;
  double pull = 0;
  std::optional<double> lowest;
  bool steady = false;
};

// Puts the mesh on the floor by moving the Hips bone; strength in percent (none: 100).
GuardResult applyFloorGuard(Character& character, std::optional<double> strength,
                            const GuardContext& context);

// The per-frame guard's full-strength offset (positive up), without moving anything.
double guardDy(Character& character, const GuardContext& context);

// guardDy, and in the same measure the lowest point with pinnedFeet left out whole (as the
// steady guard measures it), both at the pose as it stands.
struct CurveMeasure {
  double guardDy = 0;
  double bodyLow = std::numeric_limits<double>::infinity();
};
CurveMeasure measureForCurve(Character& character, const GuardContext& context,
                             const std::optional<PlantedFlags>& pinnedFeet);

// Whether moving the Hips moves every sampled vertex by the same amount: each joint it is
// skinned to (or a rigid mesh's node) hangs under the Hips or under a chain end following a limb.
bool sampleMovesWithHips(Character& character);

// Offsets steadied over planted stretches (an upper quantile of the planted neighbours), then
// box-averaged over 0.05 s each side.
std::vector<float> steadyGuardCurve(const std::vector<double>& raw,
                                    const std::function<bool(int)>& plantedAt, double fps,
                                    double window = 1.0, double q = 0.75);

}  // namespace takeforge
