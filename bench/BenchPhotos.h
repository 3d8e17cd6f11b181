#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace bench {

// A photo-like picture, R, G, B (and A) per pixel, top row first: slow colour waves,
// a vignette-like ramp and a little noise, so that it compresses like a photograph.
inline std::vector<std::uint8_t> PhotoPixels(int width, int height, int channels) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                                   static_cast<std::size_t>(channels));
  std::vector<int> waveX(static_cast<std::size_t>(width));
  std::vector<int> waveY(static_cast<std::size_t>(height));
  for (int x = 0; x < width; ++x) {
    waveX[static_cast<std::size_t>(x)] = static_cast<int>(60.0 * std::sin(x / 173.0) + 40.0 * std::sin(x / 41.0));
  }
  for (int y = 0; y < height; ++y) {
    waveY[static_cast<std::size_t>(y)] = static_cast<int>(60.0 * std::cos(y / 211.0) + 30.0 * std::sin(y / 29.0));
  }
  std::mt19937 rng(42);
  std::size_t i = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int wx = waveX[static_cast<std::size_t>(x)];
      const int wy = waveY[static_cast<std::size_t>(y)];
      const int noise = static_cast<int>(rng() % 13) - 6;
      const int base[4] = {128 + wx + wy / 2, 120 + wy - wx / 3, 100 + (wx + wy) / 2 + x * 50 / width,
                           255 - y * 200 / height};
      for (int c = 0; c < channels; ++c) {
        pixels[i++] = static_cast<std::uint8_t>(std::clamp(base[c] + (c < 3 ? noise : 0), 0, 255));
      }
    }
  }
  return pixels;
}

}  // namespace bench
