/*
 * Writes a picture's pixels to a BMP file unconverted, behind a header assembled in memory.
 * WriteBmpFile settles row order, header kind and sizes first, then appends the fields to a
 * HeaderWriter, and finally writes those bytes and the pixel block. The pixel offset is computed
 * before the fields are appended, so both must change together. The file is opened last, so a
 * picture refused earlier leaves an existing file untouched.
 */
#include "tools/DibBmp.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace dib {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Little-endian header fields, appended in file order.
class HeaderWriter {
 public:
  // Low byte first: 0x1234 becomes 34 12. Bits above the sixteenth are dropped.
  void U16(std::uint32_t v) {
    bytes_.push_back(static_cast<std::uint8_t>(v));
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void Zeros(std::size_t n) { bytes_.insert(bytes_.end(), n, 0); }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kV5HeaderSize = 124;
constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::int32_t kPixelsPerMetre = 2835;          // 72 pixels per inch
constexpr std::uint32_t kColourSpaceSrgb = 0x73524742;  // 'sRGB'
constexpr std::uint32_t kIntentImages = 4;

}  // namespace

bool WriteBmpFile(const CDibImage& picture, const char* path) {
  if (picture.m_pTopRow == nullptr || path == nullptr) {
    return false;
  }
  const bool bottomUp = picture.m_nRowStep < 0;
  // Widened before the negation, which would overflow for the lowest 32-bit step.
  const auto rowBytes =
      static_cast<std::uint64_t>(bottomUp ? -static_cast<std::int64_t>(picture.m_nRowStep) : picture.m_nRowStep);
  const std::uint64_t imageBytes = rowBytes * static_cast<std::uint64_t>(picture.m_cy);
  // The first byte of the pixel block: the bottom row for a bottom-up picture.
  const std::uint8_t* block =
      bottomUp ? picture.m_pTopRow + static_cast<std::ptrdiff_t>(picture.m_cy - 1) * picture.m_nRowStep
               : picture.m_pTopRow;
  const bool v5 = picture.m_nBpp == 32 && picture.m_bAlpha;
  const std::uint32_t* masks = picture.Masks();
  const std::uint32_t entries = picture.ColorTableEntries();
  const std::uint32_t headerSize = v5 ? kV5HeaderSize : kInfoHeaderSize;
  // The longer header holds its masks itself, so only the 40-byte one is followed by 12 bytes of
  // them. With 256 colours and no masks, the pixels start at 14 + 40 + 1024 = 1078.
  const std::uint32_t extra = (!v5 && masks != nullptr ? 12 : 0) + 4 * entries;
  const std::uint32_t offset = kFileHeaderSize + headerSize + extra;
  const std::uint64_t fileSize = offset + imageBytes;
  // The size fields below are 32 bits wide and would silently wrap.
  if (fileSize > 0xFFFFFFFFu) {
    return false;
  }

  HeaderWriter h;
  h.U16('B' | ('M' << 8));
  h.U32(static_cast<std::uint32_t>(fileSize));
  h.U32(0);
  h.U32(offset);
  h.U32(headerSize);
  h.I32(picture.m_cx);
  h.I32(bottomUp ? picture.m_cy : -picture.m_cy);
  h.U16(1);
  h.U16(static_cast<std::uint32_t>(picture.m_nBpp));
  h.U32(v5 || masks != nullptr ? gdi::kBiBitfields : gdi::kBiRgb);
  h.U32(static_cast<std::uint32_t>(imageBytes));
  h.I32(kPixelsPerMetre);
  h.I32(kPixelsPerMetre);
  h.U32(entries);
  h.U32(0);
  // These fields add 16 + 4 + 48 + 4 + 12 = 84 bytes to the common 40, giving the declared 124.
  if (v5) {
    h.U32(0x00FF0000);
    h.U32(0x0000FF00);
    h.U32(0x000000FF);
    h.U32(0xFF000000);
    h.U32(kColourSpaceSrgb);
    h.Zeros(36 + 12);  // end points and gamma, unused with sRGB
    h.U32(kIntentImages);
    h.Zeros(12);  // profile data, profile size, reserved
  } else if (masks != nullptr) {
    h.U32(masks[0]);
    h.U32(masks[1]);
    h.U32(masks[2]);
  }
  const gdi::RGBQUAD* colors = picture.ColorTable();
  for (std::uint32_t i = 0; i < entries; ++i) {
    // Blue ends up first in the file: blue 1, green 2, red 3 gives 01 02 03 00.
    h.U32(static_cast<std::uint32_t>(colors[i].rgbBlue) | static_cast<std::uint32_t>(colors[i].rgbGreen) << 8 |
          static_cast<std::uint32_t>(colors[i].rgbRed) << 16 | static_cast<std::uint32_t>(colors[i].rgbReserved) << 24);
  }

  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "wb"));
  if (!file) {
    return false;
  }
  const std::vector<std::uint8_t>& header = h.Bytes();
  if (std::fwrite(header.data(), 1, header.size(), file.get()) != header.size() ||
      std::fwrite(block, 1, static_cast<std::size_t>(imageBytes), file.get()) != imageBytes) {
    return false;
  }
  // Buffered data may fail to reach the disk only here, so the result counts. Releasing first
  // keeps the deleter from closing the file twice.
  return std::fclose(file.release()) == 0;
}

}  // namespace dib
