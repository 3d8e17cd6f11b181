#pragma once

#include <cstdint>
#include <span>

namespace imaging {

// The pixel work of decoding the first frame of a JPEG XL file as it is displayed, counted
// from the frames' headers alone (no frame's data is decoded). libjxl composes every layer
// that precedes the first displayed frame (every frame of a still picture, the frames of no
// duration of an animation) onto the whole canvas, so each layer counts its own pixels, the
// canvas's and kJxlFrameWork. Counting stops at the first displayed frame, or once the count
// passes kMaxPixelWork (Decoder.h); 0 when the file's headers cannot be read.
std::uint64_t JxlFirstFrameWork(std::span<const std::uint8_t> data);

// What one frame costs besides its pixels (its headers, the decoder's set-up), in pixels:
// with it, a file of many tiny frames counts what it costs too.
inline constexpr std::uint64_t kJxlFrameWork = std::uint64_t{1} << 16;

}  // namespace imaging
