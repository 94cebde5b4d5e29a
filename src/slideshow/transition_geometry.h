// SPDX-License-Identifier: MIT
// The card-flip transition as geometry: which phase draws which screen, and
// where each band of it goes. The window only copies what these say.
#pragma once

#include <cstdint>

namespace karumia::slideshow {

constexpr int BandSize = 24; // S: thickness of one band in pixels
constexpr int RotateSteps = 2 * BandSize; // T: phases of a whole turn

// Axis 1 turns about the horizontal centre line (bands are rows), axis 2 about
// the vertical one (bands are columns).
struct Variant {
    std::int16_t Direction = 1;
    std::int16_t Axis = 1;
    friend bool operator==(const Variant&, const Variant&) = default;
};
// r = 1..4 from a uniform random value in [0, 1): (1,1), (2,1), (1,2), (2,2).
Variant variantFor(double random01);

// Phase k: 1..S turns the previous screen away, S+1..T turns the new one in,
// anything else is the final frame showing the new screen whole.
enum class FrameKind { Away, In, Final };
FrameKind frameKind(int k);

struct BandRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    friend bool operator==(const BandRect&, const BandRect&) = default;
};

// Index of the last band, n: H \ S - 1 for axis 1, W \ S - 1 for axis 2.
int lastBand(int axis, int W, int H);
// Band i of a W x H screen: a W x S row (axis 1) or an S x H column (axis 2).
BandRect bandSource(int axis, int i, int W, int H);
// Where band i goes at phase k (1 <= k <= T); an empty rectangle otherwise.
BandRect bandDestination(Variant variant, int k, int i, int W, int H);

// Frames of one transition at RotationSpeed s, the final one included.
int frameCount(int speed);

} // namespace karumia::slideshow
