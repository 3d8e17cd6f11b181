#pragma once

// A drawing context over plain memory, for the core's tests: pictures are blended
// into a pixel buffer of its own, and each TextOutUtf8 is recorded with the settings in
// force, so that the real frame drawing runs without a window system.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/DrawContext.h"

namespace velmora_test {

class MemoryDC final : public gdi::CDC {
 public:
  struct Text {
    std::int32_t x;
    std::int32_t y;
    std::string text;
    gdi::COLORREF colour;
    int bkMode;
    unsigned align;

    bool operator==(const Text&) const = default;
  };

  MemoryDC(std::int32_t cx, std::int32_t cy)
      : m_pixels(static_cast<std::size_t>(cx) * static_cast<std::size_t>(cy)),
        m_surface{reinterpret_cast<std::uint8_t*>(m_pixels.data()), cx, cy, std::ptrdiff_t{cx} * 4} {}

  const BlendSurface& Surface() const override { return m_surface; }
  void SetBkMode(int mode) override { m_nBkMode = mode; }
  void SetTextAlign(unsigned align) override { m_nAlign = align; }
  void SetTextColor(gdi::COLORREF colour) override { m_crText = colour; }
  void TextOutUtf8(std::int32_t x, std::int32_t y, const std::string& text) override {
    m_texts.push_back({x, y, text, m_crText, m_nBkMode, m_nAlign});
  }
  // Every byte of text is kCharWidth pixels wide here.
  static constexpr std::int32_t kCharWidth = 6;
  std::int32_t TextWidthUtf8(const std::string& text) override {
    return static_cast<std::int32_t>(text.size()) * kCharWidth;
  }

  // The pixel at (x, y) as 0x00RRGGBB.
  std::uint32_t Pixel(std::int32_t x, std::int32_t y) const {
    return m_pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_surface.cx) +
                    static_cast<std::size_t>(x)] &
           0xFFFFFFu;
  }

  std::vector<Text> m_texts;

 private:
  std::vector<std::uint32_t> m_pixels;
  BlendSurface m_surface;
  int m_nBkMode = 0;
  unsigned m_nAlign = 0;
  gdi::COLORREF m_crText = 0;
};

}  // namespace velmora_test
