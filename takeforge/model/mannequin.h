// The built-in simple figure ("Standard"): 27 bones and rigid shells built by the engine.
//
// The figure is the start-up character and the fallback when the mannequin file cannot be
// read. Its surface is made here as vertex arrays, so the bounds the character model measures
// are the bounds of what the studio draws.
#pragma once

#include <cstdint>
#include <glm/vec3.hpp>
#include <string_view>

#include "scene.h"

namespace takeforge {

// Colours as sRGB 0xRRGGBB.
inline constexpr std::uint32_t FIGURE_BODY = 0x646e7c;
inline constexpr std::uint32_t FIGURE_ACCENT = 0x39424e;
inline constexpr std::uint32_t FIGURE_SKIN = 0x8d97a5;
inline constexpr std::uint32_t FIGURE_LEFT_BAND = 0xe8443a;
inline constexpr std::uint32_t FIGURE_RIGHT_BAND = 0x3a8fe8;
inline constexpr std::uint32_t FIGURE_VISOR = 0x222831;

inline constexpr double FIGURE_ROUGHNESS = 0.5;
inline constexpr double FIGURE_METALNESS = 0.08;

// Shell capsules: a straight part of max(length - radius, CAPSULE_MIN_STRAIGHT) between two
// hemispheres; joints closer than CAPSULE_MIN_SEGMENT get none.
inline constexpr int CAPSULE_CAP_SEGMENTS = 6;
inline constexpr int CAPSULE_RADIAL_SEGMENTS = 14;
inline constexpr double CAPSULE_MIN_STRAIGHT = 0.02;
inline constexpr double CAPSULE_MIN_SEGMENT = 1e-5;
inline constexpr int HEAD_WIDTH_SEGMENTS = 20;
inline constexpr int HEAD_HEIGHT_SEGMENTS = 16;
inline constexpr int BAND_SEGMENTS = 12;

// The linear RGB that an sRGB colour stands for (what SceneMaterial::color holds).
glm::dvec3 linearColor(std::uint32_t srgb);

// A new figure for a style name; only "standard" exists. Its bones hang on the group, every
// one with identity rotation, and each mesh is rigid under the bone it is attached to. Throws
// std::invalid_argument for any other style.
Scene buildMannequin(std::string_view style);

}  // namespace takeforge
