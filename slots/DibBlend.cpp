// CDibImage::Blend: clipping, stretching and reading the picture's pixels; the row
// kernels it hands the pixels to are in BlendKernels.cpp.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "platform/imaging/MaskChannel.h"
#include "slots/BlendKernels.h"
#include "slots/DibImage.h"

namespace {

using imaging::MaskChannel;

// How Blend reads the picture's pixels.
struct SourceView {
  const std::uint8_t* top = nullptr;
  std::ptrdiff_t step = 0;
  std::int32_t bpp = 0;
  bool alpha = false;   // 32-bit pixels whose fourth byte is straight alpha
  bool masked = false;  // 16- or 32-bit pixels read through colour masks
  const gdi::RGBQUAD* colors = nullptr;
  std::array<MaskChannel, 3> channels{};  // red, green, blue
};

// Writes n pixels of source row `row` as 4-byte B, G, R, A pixels into `out`: pixel i
// is column xs[i] when xs is given, else column x0 + i. Alpha is the fourth byte of
// 32-bit pictures with alpha and 255 otherwise.
void ReadPixels(const SourceView& src, const std::uint8_t* row, std::int32_t x0, const std::int32_t* xs, std::size_t n,
                std::uint8_t* out) {
  const auto column = [&](std::size_t i) {
    return static_cast<std::size_t>(xs != nullptr ? xs[i] : x0 + static_cast<std::int32_t>(i));
  };
  const auto put = [&](std::size_t i, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a) {
    out[4 * i] = b;
    out[4 * i + 1] = g;
    out[4 * i + 2] = r;
    out[4 * i + 3] = a;
  };
  if (src.bpp <= 8) {
    const auto bpp = static_cast<unsigned>(src.bpp);
    const unsigned perByte = 8 / bpp;
    const unsigned valueMask = (1u << bpp) - 1;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t x = column(i);
      const unsigned shift = 8 - bpp * (static_cast<unsigned>(x % perByte) + 1);
      const gdi::RGBQUAD& c = src.colors[(static_cast<unsigned>(row[x / perByte]) >> shift) & valueMask];
      put(i, c.rgbBlue, c.rgbGreen, c.rgbRed, 255);
    }
  } else if (src.masked) {
    const std::size_t bytes = static_cast<std::size_t>(src.bpp) / 8;
    for (std::size_t i = 0; i < n; ++i) {
      std::uint32_t pixel = 0;
      std::memcpy(&pixel, row + column(i) * bytes, bytes);
      put(i, src.channels[2].Read(pixel), src.channels[1].Read(pixel), src.channels[0].Read(pixel), 255);
    }
  } else if (src.bpp == 24) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* p = row + 3 * column(i);
      put(i, p[0], p[1], p[2], 255);
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* p = row + 4 * column(i);
      put(i, p[0], p[1], p[2], src.alpha ? p[3] : 255);
    }
  }
}

// Blends n pixels of one source row, columns x0.. or xs[..], onto `dst`.
void BlendRow(const SourceView& src, const dib::BlendKernels& kernels, const std::uint8_t* row, std::int32_t x0,
              const std::int32_t* xs, std::size_t n, std::uint8_t* dst, unsigned a) {
  if (xs == nullptr && !src.masked) {
    if (src.bpp == 32) {
      (src.alpha ? kernels.alpha32 : kernels.opaque32)(row + 4 * static_cast<std::size_t>(x0), dst, n, a);
      return;
    }
    if (src.bpp == 24) {
      kernels.opaque24(row + 3 * static_cast<std::size_t>(x0), dst, n, a);
      return;
    }
  }
  constexpr std::size_t kChunk = 512;
  alignas(32) std::array<std::uint8_t, kChunk * 4> wide;
  for (std::size_t done = 0; done < n;) {
    const std::size_t m = std::min(n - done, kChunk);
    ReadPixels(src, row, x0 + static_cast<std::int32_t>(done), xs != nullptr ? xs + done : nullptr, m, wide.data());
    (src.alpha ? kernels.alpha32 : kernels.opaque32)(wide.data(), dst + 4 * done, m, a);
    done += m;
  }
}

// Rows are blended in pieces of this many pixels, each after asking for the same piece
// of the source row kPrefetchRows further on.
constexpr std::size_t kPrefetchPixels = 512;
constexpr std::int64_t kPrefetchRows = 2;

void PrefetchPixels(const std::uint8_t* row, std::int32_t bpp, std::int32_t first, std::size_t n) {
  constexpr std::size_t kLine = 64;
  const auto bits = static_cast<std::size_t>(bpp);
  const std::size_t begin = static_cast<std::size_t>(first) * bits / 8;
  const std::size_t end = (static_cast<std::size_t>(first) + n) * bits / 8;
  for (std::size_t offset = begin & ~(kLine - 1); offset < end; offset += kLine) {
    __builtin_prefetch(row + offset);
  }
}

// The source coordinate that destination offset i (0 ≤ i < destSize) of a stretched
// rectangle samples: the nearest source pixel to the destination pixel's centre. With
// sizes below 2^31 the product stays below 2^63.
std::int64_t Sample(std::int64_t origin, std::int64_t srcSize, std::int64_t destSize, std::int64_t i) {
  return origin + (2 * i + 1) * srcSize / (2 * destSize);
}

// The destination range [lo, hi) of one axis that lands on the surface (0..surface)
// and samples a source coordinate inside 0..picture.
struct Span {
  std::int64_t lo = 0;
  std::int64_t hi = 0;
};

Span ClipAxis(std::int64_t dest, std::int64_t destSize, std::int64_t surface, std::int64_t srcOrigin,
              std::int64_t srcSize, std::int64_t picture) {
  Span span{std::max<std::int64_t>(dest, 0), std::min(dest + destSize, surface)};
  if (destSize == srcSize) {
    span.lo = std::max(span.lo, dest - srcOrigin);
    span.hi = std::min(span.hi, dest - srcOrigin + picture);
    return span;
  }
  // Sampling rises with the position: the first position in [lo, hi) that samples at
  // least `bound` is found by halving.
  const auto firstReaching = [&](std::int64_t lo, std::int64_t hi, std::int64_t bound) {
    while (lo < hi) {
      const std::int64_t mid = lo + (hi - lo) / 2;
      if (Sample(srcOrigin, srcSize, destSize, mid - dest) >= bound) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return lo;
  };
  if (span.lo < span.hi) {
    span.lo = firstReaching(span.lo, span.hi, 0);
    span.hi = firstReaching(span.lo, span.hi, picture);
  }
  return span;
}

}  // namespace

bool CDibImage::Blend(const BlendSurface& dest, std::int32_t xDest, std::int32_t yDest, std::int32_t cxDest,
                      std::int32_t cyDest, std::int32_t xSrc, std::int32_t ySrc, std::int32_t cxSrc, std::int32_t cySrc,
                      std::uint8_t alpha, std::uint8_t op) const {
  if (m_pTopRow == nullptr || op != gdi::kAcSrcOver || cxDest < 0 || cyDest < 0 || cxSrc < 0 || cySrc < 0 ||
      dest.bits == nullptr || dest.cx < 0 || dest.cy < 0) {
    return false;
  }
  if (cxDest == 0 || cyDest == 0 || cxSrc == 0 || cySrc == 0 || alpha == 0) {
    return true;
  }

  SourceView src;
  src.top = m_pTopRow;
  src.step = m_nRowStep;
  src.bpp = m_nBpp;
  src.colors = ColorTable();
  const std::uint32_t* masks = Masks();
  if (m_nBpp == 16 || masks != nullptr) {
    // A 16-bit DIB without masks holds 5-5-5 pixels.
    static constexpr std::array<std::uint32_t, 3> k555 = {0x7C00, 0x03E0, 0x001F};
    const std::uint32_t* m = masks != nullptr ? masks : k555.data();
    src.masked = true;
    src.channels = {MaskChannel(m[0]), MaskChannel(m[1]), MaskChannel(m[2])};
  }
  src.alpha = m_bAlpha && m_nBpp == 32 && !src.masked;
  if (m_nBpp <= 8 && src.colors == nullptr) {
    return false;
  }

  const Span xs = ClipAxis(xDest, cxDest, dest.cx, xSrc, cxSrc, m_cx);
  // Rows are counted from the surface's first row, which is the frame's row dest.top.
  const std::int64_t yd = std::int64_t{yDest} - dest.top;
  const Span ys = ClipAxis(yd, cyDest, dest.cy, ySrc, cySrc, m_cy);
  if (xs.lo >= xs.hi || ys.lo >= ys.hi) {
    return true;
  }
  const auto width = static_cast<std::size_t>(xs.hi - xs.lo);
  const dib::BlendKernels& kernels = dib::KernelsFor(dib::BestIsa());
  const bool stretchX = cxDest != cxSrc;
  std::unique_ptr<std::int32_t[]> columns;
  if (stretchX) {
    columns.reset(new (std::nothrow) std::int32_t[width]);
    if (!columns) {
      return false;
    }
    for (std::size_t i = 0; i < width; ++i) {
      columns[i] = static_cast<std::int32_t>(Sample(xSrc, cxSrc, cxDest, xs.lo + static_cast<std::int64_t>(i) - xDest));
    }
  }
  const auto x0 = static_cast<std::int32_t>(xs.lo - xDest + xSrc);
  for (std::int64_t y = ys.lo; y < ys.hi; ++y) {
    const std::int64_t sy = cyDest == cySrc ? y - yd + ySrc : Sample(ySrc, cySrc, cyDest, y - yd);
    const std::uint8_t* row = src.top + static_cast<std::ptrdiff_t>(sy) * src.step;
    std::uint8_t* out =
        dest.bits + static_cast<std::ptrdiff_t>(y) * dest.stride + 4 * static_cast<std::ptrdiff_t>(xs.lo);
    if (stretchX) {
      BlendRow(src, kernels, row, x0, columns.get(), width, out, alpha);
      continue;
    }
    // A bottom-up picture is read from the end of its memory towards the start, one row
    // after the other, which the processor's own prefetching does not foresee: the
    // source row kPrefetchRows further on is asked for a piece at a time, along with
    // the piece being blended.
    const std::uint8_t* next = y + kPrefetchRows < ys.hi && cyDest == cySrc ? row + kPrefetchRows * src.step : nullptr;
    for (std::size_t done = 0; done < width;) {
      const std::size_t n = std::min(width - done, kPrefetchPixels);
      const auto first = static_cast<std::int32_t>(x0 + static_cast<std::int64_t>(done));
      if (next != nullptr) {
        PrefetchPixels(next, src.bpp, first, n);
      }
      BlendRow(src, kernels, row, first, nullptr, n, out + 4 * done, alpha);
      done += n;
    }
  }
  return true;
}
