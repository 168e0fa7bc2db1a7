// Posing throughput of poseSource over every frame of the longest take at hand, beside a floor
// measured in the same run: forward kinematics written out for this one purpose, with each
// joint's rotation order decoded up front and nothing else between the frame row and the world
// transforms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bvh.h"
#include "rotation.h"
#include "source_rig.h"

namespace {

namespace fs = std::filesystem;
using takeforge::BvhData;
using takeforge::Quat;
using takeforge::Vec3;

constexpr const char* LONGEST_SHARED = "cmu01_03_mb_climb_LONG.bvh";

struct Take {
  std::string name;
  std::shared_ptr<const BvhData> data;
};

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// The long shared take when present, else the committed take with the most frames.
const Take& longestTake() {
  static const Take take = [] {
    fs::path pick = fs::path(TAKEFORGE_SHARED_DATA) / "bvh" / LONGEST_SHARED;
    if (!fs::exists(pick)) {
      std::size_t most = 0;
      for (const auto& entry : fs::directory_iterator(TAKEFORGE_TEST_DATA)) {
        if (entry.path().extension() != ".bvh") continue;
        BvhData d = takeforge::parseBVH(readAll(entry.path()));
        if (d.frames.rows() > most) {
          most = d.frames.rows();
          pick = entry.path();
        }
      }
    }
    takeforge::BvhAcceptance a = takeforge::acceptBVH(pick.filename().string(), readAll(pick));
    if (!a.data) throw std::runtime_error(a.refusal);
    return Take{pick.filename().string(), std::make_shared<const BvhData>(std::move(*a.data))};
  }();
  return take;
}

void report(benchmark::State& state, const BvhData& d) {
  state.SetLabel(longestTake().name);
  const double transforms = static_cast<double>(d.nodes.size() * d.frames.rows());
  state.counters["joints/s"] =
      benchmark::Counter(transforms, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(d.frames.rows()),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

void poseSourceAllFrames(benchmark::State& state) {
  const Take& take = longestTake();
  takeforge::SourceRig rig = takeforge::makeSourceRig(take.data);
  const long long frames = static_cast<long long>(take.data->frames.rows());
  for (auto _ : state) {
    for (long long f = 0; f < frames; ++f) {
      takeforge::poseSource(rig, f, false);
      benchmark::DoNotOptimize(rig.worldPos.data());
      benchmark::ClobberMemory();
    }
  }
  report(state, *take.data);
}

// One joint as the floor sees it: where its values sit in a row and which axes they turn about.
struct FloorJoint {
  int parent = -1;
  Vec3 offset{0.0};
  int pos[3] = {-1, -1, -1};  // row index of the X, Y, Z position values
  int rot[3] = {-1, -1, -1};  // row index of the rotation values, in multiplication order
  int axis[3] = {0, 0, 0};
  int rotCount = 0;
};

std::vector<FloorJoint> floorJoints(const BvhData& d) {
  std::vector<FloorJoint> joints;
  for (const takeforge::BvhNode& node : d.nodes) {
    FloorJoint j;
    j.parent = node.parent;
    j.offset = Vec3(node.offset[0], node.offset[1], node.offset[2]);
    for (std::size_t c = 0; c < node.channels.size(); ++c) {
      const int at = node.channelStart + static_cast<int>(c);
      const int axis = takeforge::channelAxis(node.channels[c]);
      if (takeforge::isPositionChannel(node.channels[c])) {
        j.pos[axis] = at;
      } else if (j.rotCount < 3) {
        j.rot[j.rotCount] = at;
        j.axis[j.rotCount] = axis;
        ++j.rotCount;
      }
    }
    joints.push_back(j);
  }
  return joints;
}

Quat halfAngleQuat(int axis, double degrees) {
  const double h = degrees * takeforge::DEG * 0.5;
  Quat q(std::cos(h), 0, 0, 0);
  q[axis] = std::sin(h);
  return q;
}

void floorForwardKinematics(benchmark::State& state) {
  const Take& take = longestTake();
  const BvhData& d = *take.data;
  const std::vector<FloorJoint> joints = floorJoints(d);
  std::vector<Vec3> worldPos(joints.size());
  std::vector<Quat> worldRot(joints.size());
  const std::size_t frames = d.frames.rows();
  for (auto _ : state) {
    for (std::size_t f = 0; f < frames; ++f) {
      const double* row = d.frames.row(f);
      for (std::size_t i = 0; i < joints.size(); ++i) {
        const FloorJoint& j = joints[i];
        Vec3 local = j.offset;
        for (int a = 0; a < 3; ++a) {
          if (j.pos[a] >= 0) local[a] += row[j.pos[a]];
        }
        Quat q(1, 0, 0, 0);
        if (j.rotCount == 3) {
          q = halfAngleQuat(j.axis[0], row[j.rot[0]]) * halfAngleQuat(j.axis[1], row[j.rot[1]]) *
              halfAngleQuat(j.axis[2], row[j.rot[2]]);
        }
        if (j.parent < 0) {
          worldPos[i] = local;
          worldRot[i] = q;
        } else {
          worldPos[i] = worldPos[j.parent] + worldRot[j.parent] * local;
          worldRot[i] = worldRot[j.parent] * q;
        }
      }
      benchmark::DoNotOptimize(worldPos.data());
      benchmark::ClobberMemory();
    }
  }
  report(state, d);
}

BENCHMARK(poseSourceAllFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(floorForwardKinematics)->Unit(benchmark::kMillisecond);

}  // namespace
