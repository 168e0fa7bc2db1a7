/*
 * Describes takes as JSON, or rewrites one as a mirrored, looped or cut file. inspect handles each
 * file on its own and carries on after a failure. The other three work on a single take and
 * compute the result in memory before writing, so a refused take or a failed loop leaves OUT
 * untouched. Arguments that can be judged without the take are checked before it is opened.
 */
#include "take_commands.h"

#include <iostream>
#include <nlohmann/json.hpp>

#include "bvh.h"
#include "clean.h"
#include "cli_error.h"
#include "files.h"
#include "inputs.h"
#include "source_rig.h"
#include "utf8.h"

namespace cli {

namespace {

using nlohmann::ordered_json;

// A refused take gives a short line ending with the refusal. For an accepted one, inspect has
// already run applySlotChoice, and the recognition below reads rulesOnly itself, so both follow
// the same flag.
ordered_json describe(const std::string& path, const takeforge::BvhAcceptance& a) {
  ordered_json line;
  line["file"] = takeforge::utf8OrLatin1(path);  // JSON holds text; paths are any bytes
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
    // End nodes are skipped, so a position in this list is not an index into d.nodes.
    if (!node.isEnd) joints.push_back(node.name);
  }
  line["joints"] = joints;
  // The slot map names joints, not node indexes, so that it reads without the hierarchy.
  const takeforge::SourceRig rig = takeforge::makeSourceRig(d);
  // Needed beside the rig for its why texts, which say how a slot was found.
  const takeforge::Recognition recognition = takeforge::takeSlots(d, !rulesOnly);
  ordered_json slots = ordered_json::object();
  ordered_json recognized = ordered_json::object();
  for (int s = 0; s < takeforge::SLOT_COUNT; ++s) {
    // Negative means that no joint fills the slot; its key is then absent from the line.
    if (rig.srcSlots[s] < 0) continue;
    const std::string slot(takeforge::SLOTS[s]);
    slots[slot] = d.nodes[rig.srcSlots[s]].name;
    // A slot with an empty reason still appears under slots, but not under recognized.
    if (!recognition.why[s].empty()) {
      recognized[slot] = {{"joint", d.nodes[rig.srcSlots[s]].name},
                          {"by", std::string(recognition.why[s])}};
    }
  }
  line["slots"] = slots;
  line["recognized"] = recognized;
  line["restHeight"] = rig.restHeight;
  return line;
}

}  // namespace

int inspect(const Args& paths) {
  int status = 0;
  for (const std::string& path : paths) {
    try {
      std::string text = readFile(path);
      takeforge::BvhAcceptance accepted = takeforge::acceptBVH(fileNameOf(path), text);
      // A refused take has no data to adjust. It is still described on stdout and leaves the
      // status at 0, since only an exception sets it to 1.
      if (accepted.data) applySlotChoice(*accepted.data);
      std::cout << describe(path, accepted).dump() << "\n";
    } catch (const std::exception& e) {
      // One file that cannot be read or described does not keep the others from being reported.
      std::cerr << "takeforge-cli: " << e.what() << "\n";
      // Later files that succeed do not reset this.
      status = 1;
    }
  }
  return status;
}

// mirror IN OUT
int mirror(const Args& args) {
  const takeforge::BvhData take = acceptedTake(args[0]);
  // Frame numbers start at 0 and last is included, so 120 rows give 119 and the whole take is
  // mirrored.
  const long long last = static_cast<long long>(take.frames.rows()) - 1;
  writeFile(args[1], takeforge::mirrorBVH(take, 0, last, 1.0));
  return 0;
}

// loop IN OUT [BLEND]: writes the looped take and one JSON line with the blend and the seam (a
// fraction of the body height) before and after.
int loop(const Args& args) {
  double blend = takeforge::LOOP_BLEND_SECONDS;
  if (args.size() > 2) {
    blend = number(args[2], "blend length");
    // Zero is accepted.
    if (blend < 0) throw CliError("bad blend length: " + args[2] + " (seconds, 0 or more)");
  }
  const takeforge::BvhData take = acceptedTake(args[0]);
  const takeforge::LoopedTake result = takeforge::loopTake(take, blend);
  // An empty take means that no loop could be made, and error holds the reason.
  if (!result.take) throw CliError(result.error);
  const takeforge::BvhData& looped = *result.take;
  writeFile(args[1], takeforge::clipToText(looped));
  ordered_json line;
  line["frames"] = looped.numFrames;
  line["blend"] = result.blend;
  line["dropped"] = result.dropped;
  // take is const and still holds the frames as read, so the seam before looping can be measured
  // after the loop is made.
  line["seamBefore"] = takeforge::seamMetric(take);
  line["seamAfter"] = takeforge::seamMetric(looped);
  std::cout << line.dump() << "\n";
  return 0;
}

// slice IN OUT FIRST LAST
int slice(const Args& args) {
  const std::string& firstText = args[2];
  const std::string& lastText = args[3];
  const long long first = frameNumber(firstText, "first");
  const long long last = frameNumber(lastText, "last");
  // Equal numbers pass and keep a single frame.
  if (first > last) {
    throw CliError("bad frames: the first (" + firstText + ") is after the last (" + lastText +
                   ")");
  }
  const takeforge::BvhData take = acceptedTake(args[0]);
  const long long count = static_cast<long long>(take.frames.rows());
  // Checking last is enough, because first is already known not to exceed it. With 100 frames, 99
  // passes and 100 is refused.
  if (last >= count) {
    throw CliError("bad last frame: " + lastText + " (the take has frames 0 to " +
                   std::to_string(count - 1) + ")");
  }
  writeFile(args[1], takeforge::sliceClipText(take, first, last));
  return 0;
}

}  // namespace cli
