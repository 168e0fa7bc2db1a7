// BVH motion files: reading into BvhData, writing back as text, cutting frame ranges,
// left/right counterparts and mirroring.
//
// A BvhData is never edited after it has been accepted (setClipFrames is the one exception):
// every edit produces new BVH text and parses it into a new record.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "slots.h"

namespace takeforge {

// Thrown by parseBVH and mirrorBVH; what() is the exact user-facing message.
class BvhError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One ROOT, JOINT or End Site block, in the order in which the blocks open in the file.
struct BvhNode {
  std::string name;           // words after the keyword joined with "_"; End Site: parent + "_end"
  bool isEnd = false;         // an End Site
  int parent = -1;            // index into BvhData::nodes; -1 for the root only
  std::vector<int> children;  // indexes into BvhData::nodes, in file order
  double offset[3] = {0, 0, 0};       // from the OFFSET line, in the file's unit
  std::vector<std::string> channels;  // channel names exactly as written
  int channelStart = -1;  // index in a frame row of the first channel; -1 without CHANNELS
  int depth = 0;          // 0 for the root
};

// Frame rows stored back to back. Rows may differ in length until acceptance has run.
class FrameTable {
 public:
  std::size_t rows() const { return offsets_.size() - 1; }
  std::size_t rowSize(std::size_t r) const { return offsets_[r + 1] - offsets_[r]; }
  const double* row(std::size_t r) const { return values_.data() + offsets_[r]; }
  double* row(std::size_t r) { return values_.data() + offsets_[r]; }
  double at(std::size_t r, std::size_t c) const { return values_[offsets_[r] + c]; }

  void appendRow(const double* values, std::size_t count);
  // Starts an empty row at the end; push values into it with pushValue.
  void beginRow() { offsets_.push_back(offsets_.back()); }
  void pushValue(double v) {
    values_.push_back(v);
    ++offsets_.back();
  }
  void truncateRows(std::size_t count);
  void reserveValues(std::size_t n) { values_.reserve(n); }

  bool operator==(const FrameTable& o) const;

 private:
  std::vector<double> values_;
  std::vector<std::size_t> offsets_{0};
};

struct BvhData {
  std::vector<BvhNode> nodes;            // depth-first in file order; nodes[0] is the root
  FrameTable frames;                     // one row per motion line, one value per channel
  double frameTime = 0;                  // seconds per frame
  int channelCount = 0;                  // channel names over all CHANNELS lines
  std::string headerText;                // first line through the Frame Time line, LF-joined
  std::vector<std::string> motionLines;  // row texts, trimmed
  long long numFrames = 0;               // declared on the Frames line; the row count once accepted
  // Slot → node, when the take's joints were mapped by hand or the rules alone are wanted;
  // otherwise the rigs built from the take find their map themselves (takeSlots). Takes made
  // from this one keep it: their nodes are the same.
  std::optional<SlotMap> jointMap;

  const BvhNode& root() const { return nodes.front(); }
};

// The outcome of opening a file as a take: either a refusal, or an accepted record that may
// carry a notice (a cut or early-ending file).
struct BvhAcceptance {
  std::optional<BvhData> data;  // empty when refused
  std::string refusal;          // "Could not open {file}: ..." when refused
  std::string notice;           // shown when the take loads but was cut
};

struct ChannelType {
  bool pos;  // a position channel; otherwise a rotation channel
};

struct RootPosIdx {
  int x = -1, y = -1, z = -1;
};

BvhData parseBVH(std::string_view text);

// Reads BVH text in steps, so that a caller on a UI thread can yield between them; parseBVH is
// one reader run to the end. The text must outlive the reader.
class BvhReader {
 public:
  // Reads the hierarchy and the header; fails with the messages of parseBVH.
  explicit BvhReader(std::string_view text);
  ~BvhReader();
  // Reads motion rows for about `budget` more bytes of text; true once reading is done.
  bool step(std::size_t budget);
  // The fraction of the text read so far, 0 to 1.
  double progress() const;
  // The record read; call once, after step has returned true.
  BvhData take();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Parses and checks a file opened under fileName before it becomes a take.
BvhAcceptance acceptBVH(std::string_view fileName, std::string_view text);
// The two halves of acceptBVH, for callers that parse in steps.
BvhAcceptance acceptParsedBVH(std::string_view fileName, BvhData parsed);
BvhAcceptance refuseBVH(std::string_view fileName, const BvhError& parseFailure);

std::string clipToText(const BvhData& data);
std::string sliceClipText(const BvhData& data, long long a, long long b);
// Rows a..b (inclusive) as a take of their own; rows past the end are not there.
BvhData sliceClip(const BvhData& data, long long a, long long b);
void setClipFrames(BvhData& data, const FrameTable& frames);
BvhData rebuildWithFrames(const BvhData& data, const FrameTable& frames);
// The same, taking over the rows instead of copying them.
BvhData rebuildWithFrames(const BvhData& data, FrameTable&& frames);
BvhData rebuildWithSpeed(const BvhData& data, double k);

// A channel value as the text form writes it: rounded to six decimals, shortest digits.
std::string fmtCh(double v);
// Below this magnitude fmtCh prints exact millionths, which read back as millionths(v).
inline constexpr double MAX_MILLIONTHS_VALUE = 1e9;
double millionths(double v);
double wrap180(double degrees);
std::vector<std::string> framesToLines(const FrameTable& frames);
FrameTable cloneFrames(const FrameTable& frames);
std::vector<ChannelType> channelTypes(const BvhData& data);
RootPosIdx rootPosIdx(const BvhData& data);

// The channel's axis (0, 1, 2 for X, Y, Z), or -1 when its first letter names none.
int channelAxis(std::string_view channelName);
bool isPositionChannel(std::string_view channelName);

std::optional<std::string> counterpartName(const std::string& name);
std::optional<std::string> counterpartName(const std::string& name,
                                           const std::vector<std::string>& names);

std::string mirrorBVH(const BvhData& data, long long f0, long long f1, double speed);

// Frames f0..f1 as the BVH export writes them: sliceClipText, and at a speed other than 1 the
// frame time divided by it.
std::string speedSliceText(const BvhData& data, long long f0, long long f1, double speed);

}  // namespace takeforge
