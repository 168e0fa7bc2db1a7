// libFuzzer target for the BVH reader: any bytes either open as a take or are refused with a
// message without control characters. An accepted take must be text (UTF-8) wherever it comes
// out, its text must open again as the same take, and it must mirror into a text that opens.
// Its default clean-up recipe (with smoothing) either fails with a reason or gives a take whose
// text opens. Any other exception, a sanitizer report, a time-out or a memory blow-up is a bug.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bvh.h"
#include "passes.h"
#include "utf8.h"

namespace {

using namespace takeforge;

// Names the broken property before aborting, so that a finding says what it found.
#define CHECK(property)                                  \
  do {                                                   \
    if (!(property)) {                                   \
      std::fprintf(stderr, "bvh_fuzz: %s\n", #property); \
      std::abort();                                      \
    }                                                    \
  } while (false)

bool sameNodes(const BvhData& a, const BvhData& b) {
  if (a.nodes.size() != b.nodes.size()) return false;
  for (std::size_t i = 0; i < a.nodes.size(); ++i) {
    const BvhNode& x = a.nodes[i];
    const BvhNode& y = b.nodes[i];
    if (x.name != y.name || x.isEnd != y.isEnd || x.parent != y.parent ||
        x.children != y.children || x.channels != y.channels || x.channelStart != y.channelStart ||
        x.depth != y.depth) {
      return false;
    }
    for (int k = 0; k < 3; ++k) {
      if (x.offset[k] != y.offset[k]) return false;
    }
  }
  return true;
}

void exercise(const BvhData& take) {
  for (const BvhNode& node : take.nodes) {
    CHECK(isUtf8(node.name));
    for (const std::string& channel : node.channels) CHECK(isUtf8(channel));
  }
  const std::string text = clipToText(take);
  CHECK(isUtf8(text));

  // The text form opens again as the same take, without a notice.
  const BvhAcceptance again = acceptBVH("again.bvh", text);
  CHECK(again.data.has_value() && again.notice.empty());
  const BvhData& back = *again.data;
  CHECK(sameNodes(take, back));
  CHECK(back.frames == take.frames && back.motionLines == take.motionLines);
  CHECK(back.headerText == take.headerText && back.numFrames == take.numFrames);
  CHECK(back.frameTime == take.frameTime && back.channelCount == take.channelCount);

  const long long last = static_cast<long long>(take.frames.rows()) - 1;
  try {
    // Whatever the studio writes, it can open again.
    const std::string mirrored = mirrorBVH(take, 0, last, 1.0);
    CHECK(isUtf8(mirrored));
    CHECK(acceptBVH("mirrored.bvh", mirrored).data.has_value());
  } catch (const BvhError& e) {
    CHECK(isUtf8(e.what()));
  }

  // The recipe sweeps the take several times; small takes keep the fuzzer fast.
  if (take.frames.rows() * static_cast<std::size_t>(take.channelCount) > 20000) return;
  const PlantEdits edits = {std::vector<PlantEdit>{{1, last, false}}, {{0, 2, true}}};
  const RecipeResult cleaned = computeRecipe(take, {true, true, 30}, {}, &edits);
  CHECK(cleaned.fixFeet && cleaned.smooth);
  CHECK(acceptBVH("cleaned.bvh", clipToText(cleaned.data)).data.has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const BvhAcceptance opened = acceptBVH("fuzz.bvh", text);
  CHECK(isUtf8(opened.refusal) && isUtf8(opened.notice));
  CHECK(printable(opened.refusal) == opened.refusal && printable(opened.notice) == opened.notice);
  CHECK(opened.data.has_value() != !opened.refusal.empty());
  if (opened.data) exercise(*opened.data);
  return 0;
}
