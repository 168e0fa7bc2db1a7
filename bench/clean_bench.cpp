// The clean-up passes beside one posing sweep of the same take (poseSource on every frame),
// measured in the same run: fix feet, smoothing at 30 % and the whole default recipe, on the
// long shared climb (4511 frames) and on that climb repeated to 60 000 frames. The "sweeps"
// counter is the pass's time divided by one sweep's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "clean_feet.h"
#include "clean_smooth.h"
#include "passes.h"
#include "source_rig.h"

namespace {

namespace fs = std::filesystem;
using takeforge::BvhData;
using Clock = std::chrono::steady_clock;

constexpr long long LONG_FRAMES = 60000;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// The climb as it is (0) or repeated to `frames` rows; the committed walk without the shared
// data set.
const BvhData& takeOf(long long frames) {
  static std::map<long long, std::unique_ptr<BvhData>> takes;
  auto& slot = takes[frames];
  if (slot) return *slot;
  fs::path path = fs::path(TAKEFORGE_SHARED_DATA) / "bvh" / "cmu01_03_mb_climb_LONG.bvh";
  if (!fs::exists(path)) path = fs::path(TAKEFORGE_TEST_DATA) / "dme_cmu_skeleton_walk_120fps.bvh";
  BvhData take = *takeforge::acceptBVH(path.filename().string(), readAll(path)).data;
  if (frames > 0) {
    takeforge::FrameTable rows;
    const std::size_t have = take.frames.rows();
    for (long long f = 0; f < frames; ++f) {
      const std::size_t r = static_cast<std::size_t>(f) % have;
      rows.appendRow(take.frames.row(r), take.frames.rowSize(r));
    }
    takeforge::setClipFrames(take, rows);
  }
  slot = std::make_unique<BvhData>(std::move(take));
  return *slot;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One posing sweep of the take, the best of three.
double sweepSeconds(const BvhData& take) {
  static std::map<const BvhData*, double> measured;
  auto found = measured.find(&take);
  if (found != measured.end()) return found->second;
  takeforge::SourceRig rig = takeforge::scaleOneSkeleton(take);
  double best = 1e300;
  for (int run = 0; run < 3; ++run) {
    const auto start = Clock::now();
    for (long long f = 0; f < static_cast<long long>(take.frames.rows()); ++f) {
      takeforge::poseSource(rig, f, false);
    }
    benchmark::DoNotOptimize(rig.worldPos.data());
    best = std::min(best, seconds(Clock::now() - start));
  }
  return measured[&take] = best;
}

template <class Pass>
void measure(benchmark::State& state, Pass pass) {
  const BvhData& take = takeOf(state.range(0));
  const double sweep = sweepSeconds(take);
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    pass(take);
    total += seconds(Clock::now() - start);
  }
  state.counters["frames"] = static_cast<double>(take.frames.rows());
  state.counters["sweeps"] = total / static_cast<double>(state.iterations()) / sweep;
}

void poseSweep(benchmark::State& state) {
  measure(state, [](const BvhData& take) {
    takeforge::SourceRig rig = takeforge::scaleOneSkeleton(take);
    for (long long f = 0; f < static_cast<long long>(take.frames.rows()); ++f) {
      takeforge::poseSource(rig, f, false);
    }
    benchmark::DoNotOptimize(rig.worldPos.data());
  });
}

void fixFeet(benchmark::State& state) {
  measure(state, [](const BvhData& take) {
    benchmark::DoNotOptimize(takeforge::fixFeet(take, nullptr).after);
  });
}

void smooth30(benchmark::State& state) {
  measure(state, [](const BvhData& take) {
    benchmark::DoNotOptimize(takeforge::smoothChannels(take, 30, nullptr).changed);
  });
}

void defaultRecipe(benchmark::State& state) {
  measure(state, [](const BvhData& take) {
    takeforge::Recipe recipe;
    recipe.fixFeet = true;
    benchmark::DoNotOptimize(takeforge::computeRecipe(take, recipe, {}, nullptr).data.numFrames);
  });
}

BENCHMARK(poseSweep)->Arg(0)->Arg(LONG_FRAMES)->Unit(benchmark::kMillisecond);
BENCHMARK(fixFeet)->Arg(0)->Arg(LONG_FRAMES)->Unit(benchmark::kMillisecond);
BENCHMARK(smooth30)->Arg(0)->Arg(LONG_FRAMES)->Unit(benchmark::kMillisecond);
BENCHMARK(defaultRecipe)->Arg(0)->Arg(LONG_FRAMES)->Unit(benchmark::kMillisecond);

}  // namespace
