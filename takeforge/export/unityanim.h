// The Unity clip: the character on screen baked frame by frame as the viewport shows it, in
// Unity's coordinate frame, as one JSON document (`.tfanim`) that the importer inside the Unity
// editor reads; and the bind profile of a character (its bones' rest and skin-bind poses in
// Unity's frame), which the clip carries and which two characters are compared by.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bake.h"
#include "character.h"
#include "passes.h"
#include "slots.h"

namespace takeforge {

inline constexpr const char* UNITY_ANIM_FORMAT = "takeforge.anim/1";

// The joints whose model-space positions the clip records every frame, so that the Unity side can
// measure how faithfully it reproduced the motion.
inline constexpr std::array<int, 12> UNITY_CHECK_SLOTS = {
    knownSlot("Hips"),      knownSlot("Head"),        knownSlot("LeftHand"),
    knownSlot("RightHand"), knownSlot("LeftForeArm"), knownSlot("RightForeArm"),
    knownSlot("LeftFoot"),  knownSlot("RightFoot"),   knownSlot("LeftToe"),
    knownSlot("RightToe"),  knownSlot("LeftLeg"),     knownSlot("RightLeg")};

// Unity's humanoid bone name of a slot ("LeftUpLeg" → "LeftUpperLeg", "LeftHandPinky3" →
// "LeftLittleDistal"); every slot has one.
std::string unityHumanName(int slot);

// A value rounded to the nearest multiple of 10⁻⁶, halves up, as the clip writes numbers.
double round6(double v);

struct UnityBoneEntry {
  std::string path;  // node names below the top node down to the bone, "/"-joined
  std::string name;
  std::string root;                 // the top node's name
  std::array<double, 4> restRot{};  // Unity frame, rounded
  std::array<double, 3> restPos{};
  std::array<double, 4> modelRot{};
  std::array<double, 3> modelPos{};
  std::array<double, 4> bindRot{};
  std::array<double, 3> bindPos{};
};

struct UnityHumanEntry {
  std::string human;
  int bone = -1;
};

struct UnityBindProfile {
  std::vector<UnityBoneEntry> bones;
  std::vector<UnityHumanEntry> humanMap;
  int skinned = 0;
  std::vector<bool> skinEvidence;
};

// The character's bind profile; its pose is the same afterwards.
UnityBindProfile snapshotUnityBind(Character& character);

// A region of the take as the clip lists it.
struct UnityLabel {
  std::string label;
  double f0 = 0;
  double f1 = 0;
  std::optional<double> t;
  std::optional<double> tEnd;
  std::string note;
  std::string origin;
  std::string hand;
};

struct UnityContact {
  std::string foot;  // "L" or "R"
  long long f0 = 0;
  long long f1 = 0;
};

// Where a clip came from, as the clip records it for the importer to show.
struct UnitySource {
  std::string clip;
  std::optional<std::string> file;  // the take's file name, when it came from one
  long long f0 = 0;                 // the baked take frames
  long long f1 = 0;
  std::string character;
  std::string floor;  // "guard" or "off"
  bool stopFeetSliding = false;
  bool inPlace = false;
  std::optional<Recipe> recipe;
  // The clean-up reports by pass id, in the order they were made.
  std::optional<std::vector<std::pair<std::string, PassReport>>> cleanLog;
  bool loop = false;
};

// The record as JSON, members in the format's order.
nlohmann::ordered_json unitySourceJson(const UnitySource& source);

struct UnityBakeOptions {
  double frameTime = 0;  // not positive: 1/30
  std::string name;      // the clip's; "clip" when empty
  std::vector<UnityLabel> labels;
  std::vector<UnityContact> contacts;
  std::optional<UnitySource> source;
  std::string created;  // ISO 8601 UTC with milliseconds; empty: now
};

// A bake under way; the character is borrowed and must outlive it.
struct UnityBake {
  Character* character = nullptr;
  long long f0 = 0;
  long long frames = 0;   // F
  long long sampled = 0;  // frames taken so far
  UnityBakeOptions options;
  UnityBindProfile profile;  // made before the first frame is posed
  std::vector<int> checkSlots;
  // Preallocated for every frame, unrounded: rotations F × B × 4 (kept in one hemisphere from
  // frame to frame), local and model-space positions F × B × 3, check joints F × C × 3.
  std::vector<double> rot;
  std::vector<double> local;
  std::vector<double> model;
  std::vector<double> check;
  std::vector<bool> moving;
};

// Starts a bake of frames f0..f1 (inclusive); throws std::runtime_error("nothing to bake") for an
// empty range or a character without bones.
UnityBake startUnityBake(Character& character, long long f0, long long f1,
                         UnityBakeOptions options);
// Records the character's pose as the bake's next frame.
void recordUnityFrame(UnityBake& bake);
// The clip document of a finished bake, members in the format's order.
nlohmann::ordered_json finishUnityBake(const UnityBake& bake);

// Bakes frames f0..f1 (inclusive) of the stage's character, each posed as the viewport shows it.
// Returns the clip document, members in the format's order. Throws
// std::runtime_error("nothing to bake") for an empty range or a character without bones. Leaves
// the character posed at f1.
nlohmann::ordered_json bakeUnityAnim(const FrameStage& stage, long long f0, long long f1,
                                     const UnityBakeOptions& options);

// JSON text as a browser's JSON.stringify writes it: compact, numbers in their shortest form
// that reads back to the same value (no exponent for values of 10⁻⁶ and up), integral values
// without a fraction.
std::string jsonText(const nlohmann::ordered_json& value);

// Now as ISO 8601 UTC with milliseconds ("2025-03-01T12:00:00.000Z").
std::string isoTimeNow();

struct UnityEffector {
  std::string name;
  std::optional<double> cm;
  std::optional<double> direction;
  std::optional<double> axis;
};

struct UnityBindComparison {
  std::string status;  // "different", "compatible" or "unverified"
  std::vector<UnityEffector> effectors;
  int joints = 0;
  int segments = 0;
  int axes = 0;
  double maxCm = 0;
  double maxDirection = 0;
  double maxAxis = 0;
  std::optional<double> scale;
  std::optional<double> proportion;
};

// The character on screen (a) against a target (b), by Unity human bone.
UnityBindComparison compareUnityBind(const UnityBindProfile& a, const UnityBindProfile& b);

nlohmann::ordered_json unityBindJson(const UnityBindProfile& profile);

}  // namespace takeforge
