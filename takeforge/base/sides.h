// Per-foot records and frame intervals: the shapes every layer from the clean-up passes up
// speaks in.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace takeforge {

// Per-foot lists are indexed by side: left, then right.
enum Side { LEFT = 0, RIGHT = 1 };
inline constexpr std::array<char, 2> SIDE_KEYS = {'L', 'R'};
template <class T>
using PerSide = std::array<T, 2>;

// Inclusive frame intervals, in frame order.
using FrameSpan = std::array<int, 2>;
using Spans = std::vector<FrameSpan>;
// One flag per frame (a byte each, so that long takes stay cheap to scan).
using FrameMask = std::vector<std::uint8_t>;

}  // namespace takeforge
