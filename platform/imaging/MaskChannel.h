#pragma once

#include <bit>
#include <cstdint>

namespace imaging {

// One colour or alpha channel of a 16- or 32-bit pixel read through a bit mask, as BMP
// files with colour masks and DIBs with gdi::kBiBitfields store them. The BMP decoder and
// the blend both read masked pixels through this, so a file and the picture made of it
// give the same channel values.
class MaskChannel {
 public:
  constexpr MaskChannel() = default;
  constexpr explicit MaskChannel(std::uint32_t mask) : m_mask(mask) {
    if (mask != 0) {
      m_shift = static_cast<std::uint32_t>(std::countr_zero(mask));
      m_max = mask >> m_shift;
    }
  }

  // The channel of `pixel` scaled from 0..(mask >> shift) to 0..255, rounded to the
  // nearest; `absent` when the mask is empty.
  constexpr std::uint8_t Read(std::uint32_t pixel, std::uint8_t absent = 0) const {
    if (m_max == 0) {
      return absent;
    }
    const std::uint64_t value = (pixel & m_mask) >> m_shift;
    return static_cast<std::uint8_t>((value * 255 + m_max / 2) / m_max);
  }

 private:
  std::uint32_t m_mask = 0;
  std::uint32_t m_shift = 0;
  std::uint64_t m_max = 0;  // the channel's largest value, mask >> shift
};

}  // namespace imaging
