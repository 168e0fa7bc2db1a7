// Parse throughput of parseBVH beside a floor measured in the same run: splitting the same bytes
// into tokens and converting every number with fast_float, which no BVH reader can beat.
#include <benchmark/benchmark.h>
#include <fast_float/fast_float.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bvh.h"

namespace {

namespace fs = std::filesystem;

// Reads the large BVH takes into memory once, then registers two timed loops for each, so disk
// access stays outside the measurement. Both loops walk the same text and end in one reporting
// function, which makes their bytes/s and frames/s directly comparable. The benchmarks hold raw
// pointers to the samples, so the list must be complete before registration and must neither
// change nor die before the run ends.
struct Sample {
  std::string name;
  std::string text;
  long long frames = 0;
};

// The largest takes at hand: the shared data set when present, else the committed test data.
std::vector<Sample> loadSamples() {
  fs::path dir = fs::path(TAKEFORGE_SHARED_DATA) / "bvh";
  if (!fs::exists(dir)) dir = TAKEFORGE_TEST_DATA;
  std::vector<Sample> samples;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // Takes under 500,000 bytes are skipped, so the list can come back empty; main then registers
    // nothing.
    if (entry.path().extension() != ".bvh" || entry.file_size() < 500'000) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    Sample s{entry.path().filename().string(), buf.str()};
    // Parsed once, untimed, just to count frames: the floor loop does no parsing but needs the
    // same count for its frames/s.
    s.frames = static_cast<long long>(takeforge::parseBVH(s.text).frames.rows());
    samples.push_back(std::move(s));
  }
  std::sort(samples.begin(), samples.end(),
            [](const Sample& a, const Sample& b) { return a.text.size() > b.text.size(); });
  return samples;
}

void report(benchmark::State& state, const Sample& s) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(s.text.size()));
  // The counter holds the frames of one iteration; the flag multiplies by the iteration count and
  // divides by the time.
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(s.frames),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

void parseBvh(benchmark::State& state, const Sample* s) {
  for (auto _ : state) {
    takeforge::BvhData d = takeforge::parseBVH(s->text);
    benchmark::DoNotOptimize(d.frames.rows());
  }
  report(state, *s);
}

void tokenizeFloor(benchmark::State& state, const Sample* s) {
  const char* begin = s->text.data();
  const char* end = begin + s->text.size();
  for (auto _ : state) {
    double sum = 0;
    for (const char* p = begin; p < end;) {
      while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
      const char* t = p;
      while (p < end && !(*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
      // Blanks at the end of the text leave an empty token with p at end, and the loop condition
      // then stops.
      if (p == t) continue;
      // from_chars takes no leading plus, so either sign is stepped over: "-12.5" adds 12.5, with
      // the digits converted all the same.
      const char* digits = (*t == '-' || *t == '+') ? t + 1 : t;
      double v = 0;
      if (fast_float::from_chars(digits, p, v).ec == std::errc()) sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  report(state, *s);
}

}  // namespace

int main(int argc, char** argv) {
  static const std::vector<Sample> samples = loadSamples();
  for (const Sample& s : samples) {
    benchmark::RegisterBenchmark(("parseBVH/" + s.name).c_str(), parseBvh, &s);
    benchmark::RegisterBenchmark(("floor_tokenize_fastfloat/" + s.name).c_str(), tokenizeFloor, &s);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
