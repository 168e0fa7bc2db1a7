// The studio's per-frame path: pose the take at a frame, retarget the character, and copy the
// character's node matrices into the flat float array the view uploads. Measured on a 31-joint
// take, for the built-in figure and (when the file is at hand) the mannequin.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bvh.h"
#include "character.h"
#include "glb.h"
#include "glb_export.h"
#include "mannequin.h"
#include "refresh.h"
#include "retarget_bind.h"
#include "scene.h"
#include "source_rig.h"
#include "unityanim.h"

namespace {

namespace fs = std::filesystem;
using namespace takeforge;

// Both have 31 joints; the shared one is longer and moves more.
constexpr const char* SHARED_TAKE = "cmu01_03_mb_climb_LONG.bvh";
constexpr const char* LOCAL_TAKE = "cmu131_01_3dsmax_walk_startstop.bvh";

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

SourceRig takeRig() {
  fs::path pick = fs::path(TAKEFORGE_SHARED_DATA) / "bvh" / SHARED_TAKE;
  if (!fs::exists(pick)) pick = fs::path(TAKEFORGE_TEST_DATA) / LOCAL_TAKE;
  BvhAcceptance a = acceptBVH(pick.filename().string(), readAll(pick));
  if (!a.data) throw std::runtime_error(a.refusal);
  SourceRig rig = makeSourceRig(std::make_shared<const BvhData>(std::move(*a.data)));
  groundSource(rig);
  return rig;
}

// Prepared and bound as the studio prepares and binds a character.
Character prepared(std::shared_ptr<Scene> scene, const std::string& name, SourceRig& rig) {
  const std::vector<int> skinned = scene->skinnedMeshes;
  const std::optional<VrmBoneNames> vrm = scene->vrmBoneNames;
  Character c = prepareCharacter(std::move(scene), name, skinned, vrm).character;
  bindCharacter(c, &rig);
  return c;
}

void run(benchmark::State& state, Character& c, SourceRig& rig) {
  std::vector<float> view;
  const long long frames = static_cast<long long>(rig.clip->frames.rows());
  FrameStage stage;
  stage.rig = &rig;
  stage.character = &c;
  refreshFrame(stage, 0);  // the facing flag is measured once per take
  long long f = 0;
  for (auto _ : state) {
    refreshFrame(stage, f);
    poseMatrices(*c.scene, view);
    benchmark::DoNotOptimize(view.data());
    f = f + 1 < frames ? f + 1 : 0;
  }
  state.SetLabel(std::to_string(rig.boneMap.size()) + " nodes, " + std::to_string(c.bones.size()) +
                 " bones");
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void poseRetargetFigure(benchmark::State& state) {
  SourceRig rig = takeRig();
  Character c = prepared(std::make_shared<Scene>(buildMannequin("standard")), "Standard", rig);
  run(state, c, rig);
}

void poseRetargetMannequin(benchmark::State& state) {
  const fs::path file = fs::path(TAKEFORGE_CHARACTERS_DIR) / "takeforge_mannequin.glb";
  if (!fs::exists(file)) {
    state.SkipWithError("characters/takeforge_mannequin.glb is not at hand");
    return;
  }
  const std::string text = readAll(file);
  auto scene = std::make_shared<Scene>(
      loadGLB(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  SourceRig rig = takeRig();
  Character c = prepared(scene, "Mannequin", rig);
  run(state, c, rig);
}

std::optional<Character> characterFile(benchmark::State& state, const std::string& file,
                                       const std::string& name, SourceRig& rig) {
  const fs::path path = fs::path(TAKEFORGE_CHARACTERS_DIR) / file;
  if (!fs::exists(path)) {
    state.SkipWithError(("characters/" + file + " is not at hand").c_str());
    return std::nullopt;
  }
  const std::string text = readAll(path);
  auto scene = std::make_shared<Scene>(
      loadGLB(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  return prepared(scene, name, rig);
}

// The take as the studio shows it with the floor on: its plants found, the character holding
// them, the floor guard and sole pin every frame.
FrameStage groundedStage(SourceRig& rig, Character& c) {
  FrameStage stage;
  stage.rig = &rig;
  stage.character = &c;
  stage.contacts = takeContacts(*rig.clip, nullptr);
  stage.fixFeet = true;
  stage.floor.on = true;
  return stage;
}

// One displayed frame with the floor on, once the take's ground curve is built.
void groundedFrameVire(benchmark::State& state) {
  SourceRig rig = takeRig();
  std::optional<Character> c = characterFile(state, "vire.glb", "Vire", rig);
  if (!c) return;
  FrameStage stage = groundedStage(rig, *c);
  refreshFrame(stage, 0);  // builds the curve
  const long long frames = static_cast<long long>(rig.clip->frames.rows());
  long long f = 0;
  for (auto _ : state) {
    refreshFrame(stage, f);
    f = f + 1 < frames ? f + 1 : 0;
  }
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// One retarget sweep over the take with the floor off (pose, retarget), the fastest of three, in
// seconds: the unit the ground curve's cost is given in.
double retargetSweepSeconds(SourceRig& rig, Character& c) {
  FrameStage stage;
  stage.rig = &rig;
  stage.character = &c;
  const long long frames = static_cast<long long>(rig.clip->frames.rows());
  double best = std::numeric_limits<double>::infinity();
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    for (long long f = 0; f < frames; ++f) refreshFrame(stage, f);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    best = std::min(best, spent.count());
  }
  return best;
}

// Building the take's ground curve (two sweeps: pose, retarget, foot plant, measure), with how
// many of the take's frames it gets through per second and what it costs in retarget sweeps.
void groundCurve(benchmark::State& state, const char* file, const char* name) {
  SourceRig rig = takeRig();
  std::optional<Character> c = characterFile(state, file, name, rig);
  if (!c) return;
  const double sweep = retargetSweepSeconds(rig, *c);
  FrameStage stage = groundedStage(rig, *c);
  double spent = 0;
  for (auto _ : state) {
    c->ground.curve = {};
    const auto start = std::chrono::steady_clock::now();
    refreshFrame(stage, 0);
    spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double frames = static_cast<double>(rig.clip->frames.rows());
  state.SetLabel(std::to_string(rig.clip->frames.rows()) + " frames");
  state.counters["take frames/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * frames, benchmark::Counter::kIsRate);
  state.counters["sweeps"] = spent / static_cast<double>(state.iterations()) / sweep;
}

// A minute at 60 frames a second of the take.
SourceRig minuteRig() {
  SourceRig full = takeRig();
  const long long frames = std::min<long long>(3600, full.clip->numFrames);
  BvhData minute = sliceClip(*full.clip, 0, frames - 1);
  minute.frameTime = 1.0 / 60;
  SourceRig rig = makeSourceRig(std::make_shared<const BvhData>(std::move(minute)));
  groundSource(rig);
  return rig;
}

// A minute baked onto Vire as the GLB export bakes it: the ground curve built, then every frame
// posed with the viewport's steps and the file written.
void exportGlbVire(benchmark::State& state) {
  SourceRig rig = minuteRig();
  std::optional<Character> c = characterFile(state, "vire.glb", "Vire", rig);
  if (!c) return;
  FrameStage stage = groundedStage(rig, *c);
  GlbExportOptions options;
  options.f1 = rig.clip->numFrames - 1;
  options.frameTime = 1.0 / 60;
  std::size_t bytes = 0;
  for (auto _ : state) {
    c->ground.curve = {};
    bytes = exportGLB(stage, options).size();
  }
  state.SetLabel(std::to_string(rig.clip->numFrames) + " frames, " + std::to_string(bytes / 1024) +
                 " KiB");
}

// The same minute as a Unity clip, its JSON text written.
void exportUnityVire(benchmark::State& state) {
  SourceRig rig = minuteRig();
  std::optional<Character> c = characterFile(state, "vire.glb", "Vire", rig);
  if (!c) return;
  FrameStage stage = groundedStage(rig, *c);
  UnityBakeOptions options;
  options.frameTime = 1.0 / 60;
  std::size_t bytes = 0;
  for (auto _ : state) {
    c->ground.curve = {};
    bytes = jsonText(bakeUnityAnim(stage, 0, rig.clip->numFrames - 1, options)).size();
  }
  state.SetLabel(std::to_string(rig.clip->numFrames) + " frames, " + std::to_string(bytes / 1024) +
                 " KiB");
}

}  // namespace

BENCHMARK(poseRetargetFigure)->Unit(benchmark::kMicrosecond);
BENCHMARK(poseRetargetMannequin)->Unit(benchmark::kMicrosecond);
BENCHMARK(groundedFrameVire)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(groundCurve, Mannequin, "takeforge_mannequin.glb", "Mannequin")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(groundCurve, Vire, "vire.glb", "Vire")->Unit(benchmark::kMillisecond);
BENCHMARK(exportGlbVire)->Unit(benchmark::kMillisecond);
BENCHMARK(exportUnityVire)->Unit(benchmark::kMillisecond);
