// takeforge-cli: the engine from the command line.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bvh.h"
#include "rig.h"

namespace {

using nlohmann::ordered_json;
using takeforge::BvhAcceptance;

constexpr const char* kUsage =
    "usage: takeforge-cli inspect FILE...\n"
    "       takeforge-cli mirror IN.bvh OUT.bvh\n";

struct CliError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CliError("cannot read " + path + ": " + std::strerror(errno));
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) throw CliError("cannot read " + path + ": " + std::strerror(errno));
  return buf.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) ||
      !out.flush()) {
    throw CliError("cannot write " + path + ": " + std::strerror(errno));
  }
}

// The name a file is opened under: its last path part, extension included.
std::string fileNameOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

ordered_json describe(const std::string& path, const BvhAcceptance& a) {
  ordered_json line;
  line["file"] = path;
  line["accepted"] = a.data.has_value();
  if (!a.data) {
    line["message"] = a.refusal;
    return line;
  }
  const takeforge::BvhData& d = *a.data;
  line["notice"] = a.notice;
  line["frames"] = d.numFrames;
  line["frameTime"] = d.frameTime;
  line["channelCount"] = d.channelCount;
  ordered_json joints = ordered_json::array();
  for (const auto& node : d.nodes) {
    if (!node.isEnd) joints.push_back(node.name);
  }
  line["joints"] = joints;
  // The slot map names joints, not node indexes, so that it reads without the hierarchy.
  const takeforge::SourceRig rig = takeforge::makeSourceRig(d);
  ordered_json slots = ordered_json::object();
  for (int s = 0; s < takeforge::SLOT_COUNT; ++s) {
    if (rig.srcSlots[s] < 0) continue;
    slots[std::string(takeforge::SLOTS[s])] = d.nodes[rig.srcSlots[s]].name;
  }
  line["slots"] = slots;
  line["restHeight"] = rig.restHeight;
  return line;
}

int inspect(const std::vector<std::string>& paths) {
  int status = 0;
  for (const std::string& path : paths) {
    try {
      std::string text = readFile(path);
      std::cout << describe(path, takeforge::acceptBVH(fileNameOf(path), text)).dump() << "\n";
    } catch (const CliError& e) {
      std::cerr << "takeforge-cli: " << e.what() << "\n";
      status = 1;
    }
  }
  return status;
}

int mirror(const std::string& in, const std::string& out) {
  BvhAcceptance a = takeforge::acceptBVH(fileNameOf(in), readFile(in));
  if (!a.data) throw CliError(a.refusal);
  if (!a.notice.empty()) std::cerr << "takeforge-cli: " << a.notice << "\n";
  const long long last = static_cast<long long>(a.data->frames.rows()) - 1;
  writeFile(out, takeforge::mirrorBVH(*a.data, 0, last, 1.0));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() >= 2 && args[0] == "inspect") {
      return inspect(std::vector<std::string>(args.begin() + 1, args.end()));
    }
    if (args.size() == 3 && args[0] == "mirror") return mirror(args[1], args[2]);
  } catch (const std::exception& e) {
    std::cerr << "takeforge-cli: " << e.what() << "\n";
    return 1;
  }
  std::cerr << kUsage;
  return 2;
}
