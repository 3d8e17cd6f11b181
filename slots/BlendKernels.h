#pragma once

#include <cstddef>
#include <cstdint>

namespace dib {

// The row kernels of CDibImage::Blend. Each blends n source pixels onto n destination
// pixels B, G, R, X at constant opacity a (0..255) and leaves every destination pixel's
// fourth byte as it is. Every variant computes exactly the same bytes:
//   without per-pixel alpha  c = (s × a + d × (255 − a)) ÷ 255
//   with per-pixel alpha     A = (s_alpha × a) ÷ 255, c = (s × A + d × (255 − A)) ÷ 255
// each division rounded to the nearest integer (computed as ((x + 128) × 257) >> 16,
// which equals the rounded quotient for every x up to 255 × 255). Source colour is not
// multiplied by its alpha.
struct BlendKernels {
  // Source pixels of 4 bytes B, G, R, x; the fourth byte is not read as alpha.
  void (*opaque32)(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, unsigned a);
  // Source pixels of 4 bytes B, G, R, A with straight alpha.
  void (*alpha32)(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, unsigned a);
  // Source pixels of 3 bytes B, G, R.
  void (*opaque24)(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, unsigned a);
};

// Instruction sets the kernels come in. Scalar works everywhere; the others only on
// x86-64 processors that have them (kAvx512: AVX-512 F and BW).
enum class BlendIsa { kScalar, kSse2, kAvx2, kAvx512 };

bool IsaSupported(BlendIsa isa);

// The kernels for `isa`, which must be supported.
const BlendKernels& KernelsFor(BlendIsa isa);

// The widest supported instruction set; Blend uses its kernels.
BlendIsa BestIsa();

}  // namespace dib
