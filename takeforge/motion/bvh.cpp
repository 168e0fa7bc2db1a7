#include "bvh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <unordered_map>

#include "numbers.h"
#include "rotation.h"
#include "utf8.h"

namespace takeforge {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string_view trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && isSpace(s[b])) ++b;
  while (e > b && isSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (upper(s[i]) != upper(prefix[i])) return false;
  }
  return true;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && startsWithNoCase(a, b);
}

std::vector<std::string_view> tokens(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isSpace(s[i])) ++i;
    std::size_t b = i;
    while (i < s.size() && !isSpace(s[i])) ++i;
    if (i > b) out.push_back(s.substr(b, i - b));
  }
  return out;
}

std::string joinTokens(const std::vector<std::string_view>& toks, std::size_t from, char sep) {
  std::string out;
  for (std::size_t i = from; i < toks.size(); ++i) {
    if (i > from) out += sep;
    out.append(toks[i]);
  }
  return out;
}

std::string quoted(std::string_view s) { return "\"" + printable(s) + "\""; }

// The document's lines: split at LF, a CR right before an LF dropped.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  // The next line that is not blank once trimmed, trimmed; false at the end of the text.
  bool next(std::string_view& line) {
    while (pos_ <= text_.size() && !done_) {
      std::string_view raw = advance();
      std::string_view t = trim(raw);
      if (!t.empty()) {
        line = t;
        return true;
      }
    }
    return false;
  }

  // Offset just past the line last returned (before its line break).
  std::size_t lastLineEnd() const { return lastEnd_; }

 private:
  std::string_view advance() {
    std::size_t lf = text_.find('\n', pos_);
    std::size_t end = lf == std::string_view::npos ? text_.size() : lf;
    std::size_t contentEnd =
        (lf != std::string_view::npos && end > pos_ && text_[end - 1] == '\r') ? end - 1 : end;
    std::string_view raw = text_.substr(pos_, contentEnd - pos_);
    lastEnd_ = contentEnd;
    if (lf == std::string_view::npos) {
      done_ = true;
    } else {
      pos_ = lf + 1;
    }
    return raw;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t lastEnd_ = 0;
  bool done_ = false;
};

// The header's lines as UTF-8: a line that is not UTF-8 is read as Latin-1, so names from
// any exporter are text from here on. Motion rows are numbers and are read from LineReader as
// they are.
class HeaderLines {
 public:
  explicit HeaderLines(LineReader& reader) : reader_(reader) {}

  // As LineReader::next; the line stays valid as long as this reader.
  bool next(std::string_view& line) {
    if (!reader_.next(line)) return false;
    if (!isUtf8(line)) line = decoded_.emplace_back(latin1ToUtf8(line));
    return true;
  }

 private:
  LineReader& reader_;
  std::deque<std::string> decoded_;  // a deque keeps earlier lines in place as it grows
};

// The header text up to `end`, with every CR that ends a line removed and each line as
// HeaderLines reads it. All of a line's final CRs go, not only the one before its LF: a CR left
// at a line's end would be taken as part of the line break when the text form is read again.
std::string headerFrom(std::string_view text, std::size_t end) {
  std::string out;
  out.reserve(end);
  std::size_t from = 0;
  while (from < end) {
    const std::size_t lf = std::min(text.find('\n', from), end);
    std::size_t to = lf;
    while (to > from && text[to - 1] == '\r') --to;
    out += utf8OrLatin1(text.substr(from, to - from));
    if (lf < end) out += '\n';
    from = lf + 1;
  }
  return out;
}

// Reads one block from its opening line; appends the node and returns its index.
int openBlock(BvhData& d, HeaderLines& reader, std::string_view opening, int parent) {
  auto toks = tokens(opening);
  BvhNode node;
  node.isEnd = !toks.empty() && equalsNoCase(toks[0], "End");
  node.parent = parent;
  node.depth = parent < 0 ? 0 : d.nodes[parent].depth + 1;
  node.name = node.isEnd ? d.nodes[parent].name + "_end" : joinTokens(toks, 1, '_');
  int index = static_cast<int>(d.nodes.size());
  d.nodes.push_back(std::move(node));
  if (parent >= 0) d.nodes[parent].children.push_back(index);
  std::string_view brace;
  if (!reader.next(brace)) throw BvhError("unexpected end of hierarchy");
  if (brace != "{") throw BvhError("expected { near " + quoted(opening));
  return index;
}

void readHierarchy(BvhData& d, HeaderLines& reader, std::string_view rootLine) {
  // An explicit stack keeps deeply nested files from exhausting the call stack.
  std::vector<std::pair<int, std::string_view>> open;
  open.emplace_back(openBlock(d, reader, rootLine, -1), rootLine);
  std::string_view line;
  while (!open.empty()) {
    if (!reader.next(line)) throw BvhError("unexpected end of hierarchy");
    if (line == "}") {
      open.pop_back();
      continue;
    }
    auto toks = tokens(line);
    std::string keyword(toks[0]);
    std::transform(keyword.begin(), keyword.end(), keyword.begin(), upper);
    BvhNode& node = d.nodes[open.back().first];
    if (keyword == "OFFSET") {
      for (int axis = 0; axis < 3; ++axis) {
        std::optional<double> v;
        if (toks.size() > static_cast<std::size_t>(axis) + 1) v = leadingDecimal(toks[axis + 1]);
        if (!v || !std::isfinite(*v)) {
          throw BvhError("invalid OFFSET near " + quoted(open.back().second));
        }
        node.offset[axis] = *v;
      }
    } else if (keyword == "CHANNELS") {
      node.channels.clear();
      for (std::size_t i = 2; i < toks.size(); ++i) node.channels.emplace_back(toks[i]);
      node.channelStart = d.channelCount;
      d.channelCount += static_cast<int>(node.channels.size());
    } else if (keyword == "JOINT" || keyword == "END") {
      open.emplace_back(openBlock(d, reader, line, open.back().first), line);
    }
  }
}

// Reads one motion row into the frame table; the hot loop of parsing. A row with more values
// than the take has channels is broken whatever follows, so reading it stops at one value too
// many instead of holding the numbers of an enormous line.
void readRow(FrameTable& frames, std::string_view line, int channelCount) {
  frames.beginRow();
  const std::size_t most = static_cast<std::size_t>(channelCount) + 1;
  std::size_t i = 0, values = 0;
  const std::size_t n = line.size();
  while (i < n && values < most) {
    while (i < n && isSpace(line[i])) ++i;
    std::size_t b = i;
    while (i < n && !isSpace(line[i])) ++i;
    if (i > b) {
      frames.pushValue(wholeDecimal(line.substr(b, i - b)));
      ++values;
    }
  }
}

// The frame count line of a header: the last line that is not blank before the Frame Time
// line, which ends the header. The reader takes the count from its last word, so this is the
// line to rewrite, not the first "Frames:" anywhere (a joint may be named so).
struct LineSpan {
  std::size_t begin = std::string::npos, end = std::string::npos;  // without its blanks
};

LineSpan countLine(std::string_view header) {
  std::size_t end = header.rfind('\n');
  while (end != std::string_view::npos) {
    const std::size_t lf = end == 0 ? std::string_view::npos : header.rfind('\n', end - 1);
    std::size_t b = lf == std::string_view::npos ? 0 : lf + 1;
    std::size_t e = end;
    while (b < e && isSpace(header[b])) ++b;
    while (e > b && isSpace(header[e - 1])) --e;
    if (b < e) return {b, e};
    end = lf;
  }
  return {};
}

// The header with its count line declaring `count`: a "Frames:" label whose count ends the line
// keeps its line and gets "Frames: {count}"; any other count line becomes "Frames: {count}".
std::string withFramesCount(std::string header, long long count) {
  const LineSpan line = countLine(header);
  if (line.begin == std::string::npos) return header;
  const std::string counted = "Frames: " + std::to_string(count);
  for (std::size_t at = line.begin; at + 7 <= line.end; ++at) {
    if (!startsWithNoCase(std::string_view(header).substr(at, line.end - at), "Frames:")) continue;
    std::size_t i = at + 7;
    while (i < line.end && (header[i] == ' ' || header[i] == '\t')) ++i;
    while (i < line.end && header[i] >= '0' && header[i] <= '9') ++i;
    if (i == line.end) return header.replace(at, i - at, counted);
    break;
  }
  return header.replace(line.begin, line.end - line.begin, counted);
}

// Seven decimals, or the shortest form for a time too small to show in seven (it would be
// written as 0): whatever is written must read back as the frame time it had.
std::string frameTimeText(double frameTime) {
  std::string text = fixedDecimals(frameTime, 7);
  return leadingDecimal(text).value_or(0) > 0 ? text : shortestNumber(frameTime);
}

// The frame count as the header's count line writes it (the reader's number saturates), without
// a sign or leading zeros.
std::string declaredCount(std::string_view header) {
  const LineSpan line = countLine(header);
  if (line.begin == std::string::npos) return "0";
  const std::string_view last = tokens(header.substr(line.begin, line.end - line.begin)).back();
  std::size_t i = last.find_first_not_of("+0");
  std::size_t e = i;
  while (e < last.size() && last[e] >= '0' && last[e] <= '9') ++e;
  return i < e ? std::string(last.substr(i, e - i)) : "0";
}

std::string withFrameTime(std::string header, double frameTime) {
  for (std::size_t at = 0; at + 11 <= header.size(); ++at) {
    if (!startsWithNoCase(std::string_view(header).substr(at), "Frame Time:")) continue;
    std::size_t i = at + 11;
    while (i < header.size() && (header[i] == ' ' || header[i] == '\t')) ++i;
    auto isValueChar = [](char c) {
      return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E';
    };
    while (i < header.size() && isValueChar(header[i])) ++i;
    header.replace(at, i - at, "Frame Time: " + frameTimeText(frameTime));
    break;
  }
  return header;
}

std::string joinLines(const std::string& header, const std::vector<std::string>& lines,
                      std::size_t from, std::size_t to) {
  std::size_t size = header.size() + 2;
  for (std::size_t i = from; i < to; ++i) size += lines[i].size() + 1;
  std::string out;
  out.reserve(size);
  out += header;
  out += '\n';
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += '\n';
    out += lines[i];
  }
  out += '\n';
  return out;
}

}  // namespace

void FrameTable::appendRow(const double* values, std::size_t count) {
  values_.insert(values_.end(), values, values + count);
  offsets_.push_back(values_.size());
}

void FrameTable::truncateRows(std::size_t count) {
  if (count >= rows()) return;
  values_.resize(offsets_[count]);
  offsets_.resize(count + 1);
}

bool FrameTable::operator==(const FrameTable& o) const {
  if (offsets_ != o.offsets_ || values_.size() != o.values_.size()) return false;
  for (std::size_t i = 0; i < values_.size(); ++i) {
    double a = values_[i], b = o.values_[i];
    if (!(a == b || (std::isnan(a) && std::isnan(b)))) return false;
  }
  return true;
}

struct BvhReader::State {
  std::optional<std::string> decoded;  // the text as UTF-8 when the file is UTF-16
  std::string_view text;
  LineReader reader;
  BvhData data;
  long long wanted = 0;
  bool done = false;

  explicit State(std::string_view t)
      : decoded(utf16ToUtf8(t)), text(decoded ? std::string_view(*decoded) : t), reader(text) {}

  void readHeader() {
    HeaderLines header(reader);
    std::string_view line;
    if (!header.next(line) || !startsWithNoCase(line, "HIERARCHY")) {
      throw BvhError("missing HIERARCHY");
    }
    if (!header.next(line) || !startsWithNoCase(line, "ROOT")) throw BvhError("missing ROOT");
    readHierarchy(data, header, line);
    if (!header.next(line) || !startsWithNoCase(line, "MOTION")) {
      throw BvhError("missing MOTION");
    }
    if (!header.next(line)) throw BvhError("missing Frames");
    std::optional<long long> declared = leadingInteger(tokens(line).back());
    data.numFrames = declared.value_or(0);

    if (!header.next(line)) throw BvhError("missing Frame Time");
    data.frameTime =
        leadingDecimal(tokens(line).back()).value_or(std::numeric_limits<double>::quiet_NaN());
    data.headerText = headerFrom(text, reader.lastLineEnd());

    wanted = declared && *declared > 0 ? *declared : 0;
    if (wanted > 0 && data.channelCount > 0) {
      // A guess from the text left, so that large files do not grow the table step by step.
      std::size_t rest = text.size() - std::min(text.size(), reader.lastLineEnd());
      data.frames.reserveValues(
          std::min<std::size_t>(rest / 4, static_cast<std::size_t>(wanted) * data.channelCount));
    }
  }

  // Reads rows until about `budget` bytes further into the text; true at the end.
  bool readRows(std::size_t budget) {
    const std::size_t stop = reader.lastLineEnd() + std::min(budget, text.size());
    std::string_view line;
    while (static_cast<long long>(data.motionLines.size()) < wanted) {
      if (reader.lastLineEnd() >= stop) return false;
      if (!reader.next(line)) break;
      data.motionLines.emplace_back(line);
      readRow(data.frames, line, data.channelCount);
    }
    return true;
  }
};

BvhReader::BvhReader(std::string_view text) {
  // Text decoded by a browser has lost its byte-order mark; raw bytes may still carry one.
  constexpr std::string_view BOM = "\xEF\xBB\xBF";
  if (text.substr(0, BOM.size()) == BOM) text.remove_prefix(BOM.size());
  state_ = std::make_unique<State>(text);
  state_->readHeader();
}

BvhReader::~BvhReader() = default;

bool BvhReader::step(std::size_t budget) {
  if (!state_->done) state_->done = state_->readRows(budget);
  return state_->done;
}

double BvhReader::progress() const {
  if (state_->done || state_->text.empty()) return 1.0;
  return static_cast<double>(state_->reader.lastLineEnd()) /
         static_cast<double>(state_->text.size());
}

BvhData BvhReader::take() { return std::move(state_->data); }

BvhData parseBVH(std::string_view text) {
  BvhReader reader(text);
  reader.step(text.size());
  return reader.take();
}

BvhAcceptance acceptBVH(std::string_view fileName, std::string_view text) {
  try {
    return acceptParsedBVH(fileName, parseBVH(text));
  } catch (const BvhError& e) {
    return refuseBVH(fileName, e);
  }
}

BvhAcceptance refuseBVH(std::string_view fileName, const BvhError& parseFailure) {
  BvhAcceptance result;
  result.refusal =
      "Could not open " + printable(utf8OrLatin1(fileName)) + ": " + printable(parseFailure.what());
  return result;
}

BvhAcceptance acceptParsedBVH(std::string_view fileName, BvhData d) {
  BvhAcceptance result;
  const std::string file = printable(utf8OrLatin1(fileName));
  const std::string refusal = "Could not open " + file + ": ";
  if (d.channelCount == 0) {
    result.refusal = refusal + "no skeleton in the file";
    return result;
  }
  if (d.frames.rows() == 0) {
    result.refusal = refusal + "no motion frames in the file";
    return result;
  }
  // A channel must name its axis; a take whose channels cannot be posed is refused rather than
  // played with some of its joints frozen.
  for (const BvhNode& node : d.nodes) {
    for (const std::string& ch : node.channels) {
      if (channelAxis(ch) < 0) {
        result.refusal = refusal + "the channel " + printable(ch) + " of " + printable(node.name) +
                         " names no X, Y or Z axis";
        return result;
      }
    }
  }
  if (!std::isfinite(d.frameTime) || !(d.frameTime > 0)) {
    result.refusal = refusal + "the frame time is " + shortestNumber(d.frameTime);
    return result;
  }
  const std::size_t rowsRead = d.frames.rows();
  std::size_t broken = rowsRead;
  for (std::size_t r = 0; r < rowsRead && broken == rowsRead; ++r) {
    const double* row = d.frames.row(r);
    std::size_t n = d.frames.rowSize(r);
    bool bad = n != static_cast<std::size_t>(d.channelCount);
    for (std::size_t c = 0; c < n && !bad; ++c) bad = !std::isfinite(row[c]);
    if (bad) broken = r;
  }
  if (broken == 0) {
    result.refusal = refusal + "the first motion row is broken";
    return result;
  }
  if (broken < rowsRead) {
    result.notice = file + ": motion row " + std::to_string(broken + 1) +
                    " is broken; using the first " + std::to_string(broken) + " of " +
                    std::to_string(rowsRead) + " frames";
    d.frames.truncateRows(broken);
    d.motionLines.resize(broken);
  } else if (static_cast<long long>(rowsRead) < d.numFrames) {
    result.notice = file + ": the file stops early (" + std::to_string(rowsRead) + " of " +
                    declaredCount(d.headerText) + " frames)";
  }
  // The text form must declare what was kept: numFrames still holds the count the reader took.
  const long long rows = static_cast<long long>(d.frames.rows());
  if (d.numFrames != rows) d.headerText = withFramesCount(d.headerText, rows);
  d.numFrames = rows;
  result.data = std::move(d);
  return result;
}

std::string clipToText(const BvhData& data) {
  return joinLines(data.headerText, data.motionLines, 0, data.motionLines.size());
}

std::string sliceClipText(const BvhData& data, long long a, long long b) {
  const long long rows = static_cast<long long>(data.motionLines.size());
  long long from = std::clamp<long long>(a, 0, rows);
  long long to = std::clamp<long long>(b + 1, from, rows);
  return joinLines(withFramesCount(data.headerText, to - from), data.motionLines,
                   static_cast<std::size_t>(from), static_cast<std::size_t>(to));
}

BvhData sliceClip(const BvhData& data, long long a, long long b) {
  BvhData out = parseBVH(sliceClipText(data, a, b));
  out.jointMap = data.jointMap;
  return out;
}

void setClipFrames(BvhData& data, const FrameTable& frames) {
  data.frames = frames;
  data.motionLines = framesToLines(frames);
  data.numFrames = static_cast<long long>(frames.rows());
  data.headerText = withFramesCount(data.headerText, data.numFrames);
}

BvhData rebuildWithFrames(const BvhData& data, const FrameTable& frames) {
  return rebuildWithFrames(data, FrameTable(frames));
}

BvhData rebuildWithFrames(const BvhData& data, FrameTable&& frames) {
  std::vector<std::string> lines = framesToLines(frames);
  std::string header = withFramesCount(data.headerText, static_cast<long long>(frames.rows()));
  // Values that print as millionths read back as the millionths rounded, so a full-width table
  // of them needs no parse of its own text; anything else goes through the reader.
  bool direct = !data.nodes.empty();
  for (std::size_t r = 0; r < frames.rows() && direct; ++r) {
    direct = frames.rowSize(r) == static_cast<std::size_t>(data.channelCount);
    for (std::size_t c = 0; c < frames.rowSize(r) && direct; ++c) {
      direct = std::fabs(frames.at(r, c)) < MAX_MILLIONTHS_VALUE;
    }
  }
  if (!direct) {
    BvhData out = parseBVH(joinLines(header, lines, 0, lines.size()));
    out.jointMap = data.jointMap;
    return out;
  }
  for (std::size_t r = 0; r < frames.rows(); ++r) {
    double* row = frames.row(r);
    for (std::size_t c = 0; c < frames.rowSize(r); ++c) row[c] = millionths(row[c]);
  }
  BvhData out;
  out.nodes = data.nodes;
  out.frameTime = data.frameTime;
  out.channelCount = data.channelCount;
  out.headerText = std::move(header);
  out.numFrames = static_cast<long long>(frames.rows());
  out.frames = std::move(frames);
  out.motionLines = std::move(lines);
  out.jointMap = data.jointMap;
  return out;
}

BvhData rebuildWithSpeed(const BvhData& data, double k) {
  BvhData out = parseBVH(joinLines(withFrameTime(data.headerText, data.frameTime / k),
                                   data.motionLines, 0, data.motionLines.size()));
  out.jointMap = data.jointMap;
  return out;
}

double millionths(double v) { return roundHalfUp(v * 1e6) / 1e6; }

namespace {

// Appends fmtCh(v) to out without building a string per value: a table holds millions of them.
void appendCh(std::string& out, double v) {
  // From 2^52 on a double holds whole numbers only, and scaling would lose them.
  if (!std::isfinite(v) || std::fabs(v) >= 4503599627370496.0) {
    out += shortestNumber(v);
    return;
  }
  const double micros = roundHalfUp(v * 1e6);
  // Below 10^15 millionths two different decimals of at most 15 digits are two different
  // doubles, so the millionths written out are already the shortest text that reads back.
  if (std::fabs(micros) >= MAX_MILLIONTHS_VALUE * 1e6) {
    out += shortestNumber(micros / 1e6);
    return;
  }
  if (micros == 0) {
    out += '0';
    return;
  }
  // The whole part and the millionths apart: one wide division, then narrow ones, since
  // WebAssembly has no wide multiply to stand in for dividing a 64-bit number by ten.
  const auto n = static_cast<unsigned long long>(std::fabs(micros));
  auto whole = static_cast<std::uint32_t>(n / 1000000);  // below 10^9
  auto fraction = static_cast<std::uint32_t>(n % 1000000);
  char text[24];
  char* const end = text + sizeof text;
  char* p = end;
  int fractionDigits = 6;
  for (; fractionDigits > 0 && fraction % 10 == 0; --fractionDigits) fraction /= 10;
  if (fractionDigits > 0) {
    for (int i = 0; i < fractionDigits; ++i, fraction /= 10)
      *--p = static_cast<char>('0' + fraction % 10);
    *--p = '.';
  }
  do {
    *--p = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole > 0);
  if (micros < 0) *--p = '-';
  out.append(p, static_cast<std::size_t>(end - p));
}

}  // namespace

std::string fmtCh(double v) {
  std::string out;
  appendCh(out, v);
  return out;
}

double wrap180(double degrees) {
  return std::fmod(std::fmod(degrees + 180.0, 360.0) + 360.0, 360.0) - 180.0;
}

std::vector<std::string> framesToLines(const FrameTable& frames) {
  std::vector<std::string> lines;
  lines.reserve(frames.rows());
  std::string line;
  for (std::size_t r = 0; r < frames.rows(); ++r) {
    // Written into one reused buffer, then copied at its exact size: a long take holds tens of
    // thousands of these lines.
    line.clear();
    const double* row = frames.row(r);
    for (std::size_t c = 0; c < frames.rowSize(r); ++c) {
      if (c) line += ' ';
      appendCh(line, row[c]);
    }
    lines.emplace_back(line);
  }
  return lines;
}

FrameTable cloneFrames(const FrameTable& frames) { return frames; }

bool isPositionChannel(std::string_view channelName) {
  for (std::size_t i = 0; i + 8 <= channelName.size(); ++i) {
    if (startsWithNoCase(channelName.substr(i), "position")) return true;
  }
  return false;
}

int channelAxis(std::string_view channelName) {
  if (channelName.empty()) return -1;
  char c = upper(channelName[0]);
  return (c >= 'X' && c <= 'Z') ? c - 'X' : -1;
}

std::vector<ChannelType> channelTypes(const BvhData& data) {
  std::vector<ChannelType> types(static_cast<std::size_t>(data.channelCount), ChannelType{false});
  for (const BvhNode& node : data.nodes) {
    for (std::size_t i = 0; i < node.channels.size(); ++i) {
      types[node.channelStart + i].pos = isPositionChannel(node.channels[i]);
    }
  }
  return types;
}

RootPosIdx rootPosIdx(const BvhData& data) {
  RootPosIdx idx;
  const BvhNode& root = data.root();
  for (std::size_t i = 0; i < root.channels.size(); ++i) {
    int at = root.channelStart + static_cast<int>(i);
    const std::string& ch = root.channels[i];
    if (equalsNoCase(ch, "Xposition")) idx.x = at;
    if (equalsNoCase(ch, "Yposition")) idx.y = at;
    if (equalsNoCase(ch, "Zposition")) idx.z = at;
  }
  return idx;
}

namespace {

std::vector<std::string> counterpartCandidates(const std::string& name) {
  std::vector<std::string> out;
  static const std::pair<const char*, const char*> kWordPairs[] = {
      {"Left", "Right"}, {"left", "right"}, {"LEFT", "RIGHT"}};
  for (const auto& [a, b] : kWordPairs) {
    const std::string wa(a), wb(b);
    if (name.find(wa) == std::string::npos && name.find(wb) == std::string::npos) continue;
    std::string swapped;
    for (std::size_t i = 0; i < name.size();) {
      if (name.compare(i, wa.size(), wa) == 0) {
        swapped += wb;
        i += wa.size();
      } else if (name.compare(i, wb.size(), wb) == 0) {
        swapped += wa;
        i += wb.size();
      } else {
        swapped += name[i++];
      }
    }
    out.push_back(swapped);
  }
  auto swapSide = [](char c) {
    switch (c) {
      case 'L':
        return 'R';
      case 'R':
        return 'L';
      case 'l':
        return 'r';
      default:
        return 'l';
    }
  };
  auto isSideLetter = [](char c) { return c == 'L' || c == 'R' || c == 'l' || c == 'r'; };
  std::string letters = name;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (!isSideLetter(name[i])) continue;
    bool freeBefore = i == 0 || !isAsciiLetter(name[i - 1]);
    bool freeAfter = i + 1 == name.size() || !isAsciiLetter(name[i + 1]) ||
                     (name[i + 1] >= 'A' && name[i + 1] <= 'Z');
    if (freeBefore && freeAfter) letters[i] = swapSide(name[i]);
  }
  if (letters != name) out.push_back(letters);
  const std::size_t n = name.size();
  if (n >= 2 && (name[n - 1] == 'L' || name[n - 1] == 'R') && name[n - 2] >= 'a' &&
      name[n - 2] <= 'z') {
    std::string suffix = name;
    suffix[n - 1] = swapSide(name[n - 1]);
    out.push_back(suffix);
  }
  return out;
}

}  // namespace

std::optional<std::string> counterpartName(const std::string& name) {
  auto candidates = counterpartCandidates(name);
  if (candidates.empty()) return std::nullopt;
  return candidates.front();
}

std::optional<std::string> counterpartName(const std::string& name,
                                           const std::vector<std::string>& names) {
  for (const std::string& c : counterpartCandidates(name)) {
    if (std::find(names.begin(), names.end(), c) != names.end()) return c;
  }
  return std::nullopt;
}

namespace {

std::string rotationAxes(const BvhNode& node) {
  std::string axes;
  for (const std::string& ch : node.channels) {
    if (!isPositionChannel(ch)) axes += upper(ch[0]);
  }
  return axes;
}

bool compatibleForMirror(const BvhNode& a, const BvhNode& b) {
  if (a.channels.size() != b.channels.size()) return false;
  std::string ra = rotationAxes(a), rb = rotationAxes(b);
  return ra == rb || (ra.size() == 3 && rb.size() == 3);
}

bool sameChannelNames(const BvhNode& a, const BvhNode& b) {
  if (a.channels.size() != b.channels.size()) return false;
  for (std::size_t i = 0; i < a.channels.size(); ++i) {
    if (!equalsNoCase(a.channels[i], b.channels[i])) return false;
  }
  return true;
}

// Each node's mirror partner: its left/right counterpart where the two can swap motion,
// itself otherwise.
std::vector<int> mirrorPartners(const BvhData& d) {
  const int n = static_cast<int>(d.nodes.size());
  std::vector<std::string> jointNames;
  std::unordered_map<std::string, int> byName;  // later joints win
  for (int i = 0; i < n; ++i) {
    if (d.nodes[i].isEnd) continue;
    jointNames.push_back(d.nodes[i].name);
    byName[d.nodes[i].name] = i;
  }
  std::vector<int> candidate(n, -1);
  for (int i = 0; i < n; ++i) {
    if (d.nodes[i].isEnd) continue;
    auto other = counterpartName(d.nodes[i].name, jointNames);
    candidate[i] = other ? byName[*other] : i;
  }
  std::vector<int> partner(n);
  for (int i = 0; i < n; ++i) {
    int c = candidate[i];
    bool paired = !d.nodes[i].isEnd && c != i && candidate[c] == i && i != 0 && c != 0 &&
                  compatibleForMirror(d.nodes[i], d.nodes[c]);
    partner[i] = paired ? c : i;
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (int j = 0; j < n; ++j) {
      int c = partner[j];
      if (c == j || d.nodes[j].isEnd) continue;
      if (partner[d.nodes[j].parent] != d.nodes[c].parent) {
        partner[j] = j;
        partner[c] = c;
        changed = true;
      }
    }
  }
  auto endChildren = [&d](int node) {
    std::vector<int> ends;
    for (int c : d.nodes[node].children) {
      if (d.nodes[c].isEnd) ends.push_back(c);
    }
    return ends;
  };
  for (int i = 0; i < n; ++i) {
    if (!d.nodes[i].isEnd) continue;
    int parent = d.nodes[i].parent;
    auto mine = endChildren(parent), theirs = endChildren(partner[parent]);
    partner[i] = i;
    if (mine.size() == theirs.size()) {
      auto at = std::find(mine.begin(), mine.end(), i) - mine.begin();
      partner[i] = theirs[at];
    }
  }
  return partner;
}

// Writes joint j's mirrored values for one frame into out (indexed like a frame row).
void mirrorJoint(const BvhNode& j, const BvhNode& s, const double* row, double* out) {
  const std::size_t count = j.channels.size();
  if (sameChannelNames(j, s)) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::string& ch = j.channels[i];
      int axis = channelAxis(ch);
      bool pos = isPositionChannel(ch);
      bool flip = pos ? axis == 0 : axis != 0;
      out[j.channelStart + i] = (flip ? -1.0 : 1.0) * row[s.channelStart + i];
    }
    return;
  }
  Quat q(1, 0, 0, 0);
  Vec3 sPos(0.0);
  std::vector<double> sRotationValues;
  for (std::size_t i = 0; i < s.channels.size(); ++i) {
    int axis = channelAxis(s.channels[i]);
    double v = row[s.channelStart + i];
    if (isPositionChannel(s.channels[i])) {
      sPos[axis] = v;
    } else {
      q = q * axisRotation(axis, v);
      sRotationValues.push_back(v);
    }
  }
  Quat mirrored = reflectX(q);
  std::string jAxes = rotationAxes(j);
  std::optional<EulerOrder> order = eulerOrderOf(jAxes);
  Vec3 angles(0.0);
  if (order) angles = decomposeEuler(mirrored, *order) / DEG;
  std::size_t rotationIndex = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& ch = j.channels[i];
    int axis = channelAxis(ch);
    double& v = out[j.channelStart + i];
    if (isPositionChannel(ch)) {
      v = axis == 0 ? -sPos.x : sPos[axis];
    } else if (order) {
      v = angles[axis];
    } else {
      // Without three distinct axes there is no Euler decomposition; the partners then share
      // one axis sequence, and each single-axis rotation mirrors on its own.
      double src = rotationIndex < sRotationValues.size() ? sRotationValues[rotationIndex] : 0.0;
      v = axis == 0 ? src : -src;
    }
    if (!isPositionChannel(ch)) ++rotationIndex;
  }
}

// The text negation of an OFFSET token.
std::string negateToken(std::string_view t) {
  bool onlyZeros = true;
  int points = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (i == 0 && (c == '+' || c == '-')) continue;
    if (c == '.') {
      ++points;
    } else if (c != '0') {
      onlyZeros = false;
    }
  }
  if (onlyZeros && points <= 1) return std::string(t);
  if (!t.empty() && t[0] == '-') return std::string(t.substr(1));
  std::string negated(1, '-');
  negated.append(!t.empty() && t[0] == '+' ? t.substr(1) : t);
  return negated;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
    lines.push_back(text.substr(start, lf - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::string mirroredHeader(const BvhData& d, const std::vector<int>& partner) {
  std::vector<std::string> lines = splitLines(d.headerText);
  const int n = static_cast<int>(d.nodes.size());
  std::vector<int> offsetLine(n, -1);
  std::vector<int> stack;
  int taken = 0, pending = -1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view t = trim(lines[i]);
    if (t.empty()) continue;
    auto toks = tokens(t);
    if (equalsNoCase(toks[0], "ROOT") || equalsNoCase(toks[0], "JOINT") ||
        equalsNoCase(toks[0], "End")) {
      pending = taken++;
    } else if (t == "{") {
      stack.push_back(pending);
    } else if (t == "}") {
      if (!stack.empty()) stack.pop_back();
    } else if (equalsNoCase(toks[0], "OFFSET") && !stack.empty() && stack.back() >= 0 &&
               stack.back() < n) {
      offsetLine[stack.back()] = static_cast<int>(i);
    }
  }
  if (taken != n) throw BvhError("mirror: hierarchy text does not match the parsed skeleton");

  std::vector<std::string> out = lines;
  for (int node = 0; node < n; ++node) {
    if (offsetLine[node] < 0) continue;
    const std::string& own = lines[offsetLine[node]];
    std::size_t indent = 0;
    while (indent < own.size() && isSpace(own[indent])) ++indent;
    auto ownToks = tokens(own);
    const int p = partner[node];
    std::vector<std::string> values;
    if (offsetLine[p] >= 0) {
      auto partnerToks = tokens(lines[offsetLine[p]]);
      for (std::size_t k = 1; k <= 3 && k < partnerToks.size(); ++k) {
        values.emplace_back(partnerToks[k]);
      }
    } else {
      for (double v : d.nodes[p].offset) values.push_back(shortestNumber(v));
    }
    std::string line = own.substr(0, indent) + std::string(ownToks[0]);
    for (std::size_t k = 0; k < values.size(); ++k) {
      line += ' ';
      line += k == 0 ? negateToken(values[k]) : values[k];
    }
    out[offsetLine[node]] = line;
  }
  std::string header;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i) header += '\n';
    header += out[i];
  }
  return header;
}

}  // namespace

std::string mirrorBVH(const BvhData& d, long long f0, long long f1, double speed) {
  const std::vector<int> partner = mirrorPartners(d);
  std::string header = mirroredHeader(d, partner);

  const long long rows = static_cast<long long>(d.frames.rows());
  const long long from = std::max<long long>(f0, 0);
  const long long to = std::min<long long>(f1, rows - 1);
  std::vector<std::string> lines;
  std::vector<double> out(static_cast<std::size_t>(d.channelCount));
  for (long long f = from; f <= to; ++f) {
    std::fill(out.begin(), out.end(), 0.0);
    const double* row = d.frames.row(static_cast<std::size_t>(f));
    for (std::size_t j = 0; j < d.nodes.size(); ++j) {
      const BvhNode& node = d.nodes[j];
      if (node.isEnd || node.channels.empty()) continue;
      mirrorJoint(node, d.nodes[partner[j]], row, out.data());
    }
    std::string line;
    for (std::size_t c = 0; c < out.size(); ++c) {
      if (c) line += ' ';
      line += fixedDecimals(std::fabs(out[c]) < 1e-7 ? 0.0 : out[c], 5);
    }
    lines.push_back(std::move(line));
  }
  header = withFramesCount(header, static_cast<long long>(lines.size()));
  header = withFrameTime(header, d.frameTime / (speed == 0 ? 1.0 : speed));
  return joinLines(header, lines, 0, lines.size());
}

std::string speedSliceText(const BvhData& data, long long f0, long long f1, double speed) {
  std::string text = sliceClipText(data, f0, f1);
  if (speed == 1 || speed == 0) return text;
  // The header ends with the frame time; the motion rows below it hold only numbers.
  return withFrameTime(std::move(text), data.frameTime / speed);
}

}  // namespace takeforge
