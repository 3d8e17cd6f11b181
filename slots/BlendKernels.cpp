// The row kernels of CDibImage::Blend in each instruction set, and the choice among
// them for the processor the program runs on.
#include "slots/BlendKernels.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace dib {

namespace {

// Rounded x ÷ 255 for 0 ≤ x ≤ 255 × 255.
inline std::uint32_t Div255(std::uint32_t x) {
  return ((x + 128) * 257) >> 16;
}

inline std::uint8_t Mix(std::uint32_t s, std::uint32_t d, std::uint32_t a) {
  return static_cast<std::uint8_t>(Div255(s * a + d * (255 - a)));
}

inline void MixPixel(const std::uint8_t* s, std::uint8_t* d, std::uint32_t a) {
  d[0] = Mix(s[0], d[0], a);
  d[1] = Mix(s[1], d[1], a);
  d[2] = Mix(s[2], d[2], a);
}

void Opaque32Scalar(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, unsigned a) {
  for (std::size_t i = 0; i < n; ++i) {
    MixPixel(src + 4 * i, dst + 4 * i, a);
  }
}

void Alpha32Scalar(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, unsigned a) {
  for (std::size_t i = 0; i < n; ++i) {
    MixPixel(src + 4 * i, dst + 4 * i, Div255(src[4 * i + 3] * a));
  }
}

void Opaque24Scalar(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, unsigned a) {
  for (std::size_t i = 0; i < n; ++i) {
    MixPixel(src + 3 * i, dst + 4 * i, a);
  }
}

constexpr BlendKernels kScalarKernels = {Opaque32Scalar, Alpha32Scalar, Opaque24Scalar};

#if defined(__x86_64__)

// SSE2 is part of every x86-64 processor. Four pixels per step: the bytes are widened
// to 16-bit lanes, where s × a + d × (255 − a) + 128 never exceeds 65535.

inline __m128i Div255Sse2(__m128i x) {
  return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

// Blends the widened halves and puts back the destination's fourth bytes.
inline __m128i FinishSse2(__m128i lo, __m128i hi, __m128i d) {
  const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  return _mm_or_si128(_mm_andnot_si128(keep, _mm_packus_epi16(lo, hi)), _mm_and_si128(keep, d));
}

inline __m128i MixOpaqueSse2(__m128i s, __m128i d, __m128i va, __m128i vna) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = Div255Sse2(
      _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), va), _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), vna)));
  const __m128i hi = Div255Sse2(
      _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), va), _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), vna)));
  return FinishSse2(lo, hi, d);
}

// One widened half with per-pixel alpha: each pixel's alpha, scaled by a, weighs it.
inline __m128i MixAlphaHalfSse2(__m128i s16, __m128i d16, __m128i va) {
  const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xFF), 0xFF);
  const __m128i w = Div255Sse2(_mm_mullo_epi16(alpha, va));
  const __m128i nw = _mm_sub_epi16(_mm_set1_epi16(255), w);
  return Div255Sse2(_mm_add_epi16(_mm_mullo_epi16(s16, w), _mm_mullo_epi16(d16, nw)));
}

inline __m128i MixAlphaSse2(__m128i s, __m128i d, __m128i va) {
  const __m128i zero = _mm_setzero_si128();
  return FinishSse2(MixAlphaHalfSse2(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero), va),
                    MixAlphaHalfSse2(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero), va), d);
}

inline __m128i Load128(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store128(std::uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

void Opaque32Sse2(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, unsigned a) {
  const __m128i va = _mm_set1_epi16(static_cast<short>(a));
  const __m128i vna = _mm_set1_epi16(static_cast<short>(255 - a));
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    Store128(dst + 4 * i, MixOpaqueSse2(Load128(src + 4 * i), Load128(dst + 4 * i), va, vna));
  }
  Opaque32Scalar(src + 4 * i, dst + 4 * i, n - i, a);
}

void Alpha32Sse2(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, unsigned a) {
  const __m128i va = _mm_set1_epi16(static_cast<short>(a));
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    Store128(dst + 4 * i, MixAlphaSse2(Load128(src + 4 * i), Load128(dst + 4 * i), va));
  }
  Alpha32Scalar(src + 4 * i, dst + 4 * i, n - i, a);
}

// Without a byte shuffle in SSE2, 24-bit pixels are first spread into 32-bit ones, a
// chunk at a time in a buffer that stays in the first-level cache.
void Opaque24Sse2(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, unsigned a) {
  constexpr std::size_t kChunk = 256;
  alignas(16) std::array<std::uint8_t, kChunk * 4> wide;
  while (n > 0) {
    const std::size_t m = std::min(n, kChunk);
    for (std::size_t i = 0; i < m; ++i) {
      std::memcpy(wide.data() + 4 * i, src + 3 * i, 3);
    }
    Opaque32Sse2(wide.data(), dst, m, a);
    src += 3 * m;
    dst += 4 * m;
    n -= m;
  }
}

constexpr BlendKernels kSse2Kernels = {Opaque32Sse2, Alpha32Sse2, Opaque24Sse2};

// AVX2: eight pixels per step. Source and destination bytes are interleaved into
// pairs (s, d), each moved to the signed range by flipping its top bit, and one
// multiply-add against the weight pairs (w, 255 − w) gives
// (s − 128) × w + (d − 128) × (255 − w) = s × w + d × (255 − w) − 128 × 255 per channel,
// which fits a signed 16-bit lane. Adding 128 × 255 + 128 restores the rounded sum the
// other kernels divide. The fourth byte of each pixel is weighed (0, 255), which gives
// the destination's byte back unchanged. Interleaving and narrowing work within each
// 128-bit half, so the pixel order is kept.

#define VELMORA_AVX2 __attribute__((target("avx2")))

// Blends 8 source pixels onto 8 destination pixels with the weight pairs of the four
// pixels of the low halves (wLo) and of the high halves (wHi).
VELMORA_AVX2 inline __m256i MixPairsAvx2(__m256i s, __m256i d, __m256i wLo, __m256i wHi) {
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i bias = _mm256_set1_epi16(static_cast<short>(128 * 255 + 128));
  const __m256i k257 = _mm256_set1_epi16(257);
  const __m256i lo = _mm256_xor_si256(_mm256_unpacklo_epi8(s, d), flip);
  const __m256i hi = _mm256_xor_si256(_mm256_unpackhi_epi8(s, d), flip);
  const __m256i sumLo = _mm256_add_epi16(_mm256_maddubs_epi16(wLo, lo), bias);
  const __m256i sumHi = _mm256_add_epi16(_mm256_maddubs_epi16(wHi, hi), bias);
  return _mm256_packus_epi16(_mm256_mulhi_epu16(sumLo, k257), _mm256_mulhi_epu16(sumHi, k257));
}

// The weight pairs (a, 255 − a) for the three colour bytes and (0, 255) for the fourth
// pixel byte: the words of one pixel, repeated for every pixel of a register.
std::uint64_t ConstantWeights(unsigned a) {
  const std::uint64_t pair = a | (255 - a) << 8;
  return pair | pair << 16 | pair << 32 | std::uint64_t{0xFF00} << 48;
}

VELMORA_AVX2 inline __m256i Load256(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
VELMORA_AVX2 inline void Store256(std::uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

VELMORA_AVX2 void Opaque32Avx2(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, unsigned a) {
  const __m256i w = _mm256_set1_epi64x(static_cast<long long>(ConstantWeights(a)));
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    Store256(dst + 4 * i, MixPairsAvx2(Load256(src + 4 * i), Load256(dst + 4 * i), w, w));
  }
  Opaque32Scalar(src + 4 * i, dst + 4 * i, n - i, a);
}

// Per-pixel weights, computed once per pixel in its 32-bit lane: the alpha byte scaled
// by a gives w in the low word (the high word stays 0), and 0xFF00FF00 − 255 × w holds
// the word of the pair (w, 255 − w), which is w + 256 × (255 − w) = 0xFF00 − 255 × w,
// and above it the word of the pair (0, 255). A byte shuffle then hands each colour
// channel of the pixel the first word and its fourth byte the second.
VELMORA_AVX2 void Alpha32Avx2(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, unsigned a) {
  const __m256i toLo =
      _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 2, 3, 4, 5, 4, 5, 4, 5, 6, 7, 0, 1, 0, 1, 0, 1, 2, 3, 4, 5, 4, 5, 4, 5, 6, 7);
  const __m256i toHi = _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 10, 11, 12, 13, 12, 13, 12, 13, 14, 15, 8, 9, 8, 9, 8, 9, 10,
                                        11, 12, 13, 12, 13, 12, 13, 14, 15);
  const __m256i va = _mm256_set1_epi16(static_cast<short>(a));
  const __m256i round = _mm256_set1_epi16(128);
  const __m256i k257 = _mm256_set1_epi16(257);
  const __m256i pairs = _mm256_set1_epi32(static_cast<int>(0xFF00FF00u));
  const __m256i k255 = _mm256_set1_epi16(255);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i s = Load256(src + 4 * i);
    const __m256i w =
        _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi32(s, 24), va), round), k257);
    const __m256i words = _mm256_sub_epi16(pairs, _mm256_mullo_epi16(w, k255));
    Store256(dst + 4 * i,
             MixPairsAvx2(s, Load256(dst + 4 * i), _mm256_shuffle_epi8(words, toLo), _mm256_shuffle_epi8(words, toHi)));
  }
  Alpha32Scalar(src + 4 * i, dst + 4 * i, n - i, a);
}

// Eight 24-bit pixels are read as 32 bytes (24 used), the dwords rearranged so that each
// 128-bit half holds the 12 bytes of its four pixels, then spread to 32-bit pixels by a
// byte shuffle. The read reaches 8 bytes beyond the eighth pixel, so the loop stops
// while at least 11 pixels remain; one more group of eight is read from 8 bytes before
// it instead, where the row has them.
VELMORA_AVX2 void Opaque24Avx2(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, unsigned a) {
  const __m256i w = _mm256_set1_epi64x(static_cast<long long>(ConstantWeights(a)));
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5,
                                          -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const auto group = [&](std::size_t i, const std::uint8_t* from, __m256i dwords) VELMORA_AVX2 {
    const __m256i s = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(Load256(from), dwords), spread);
    Store256(dst + 4 * i, MixPairsAvx2(s, Load256(dst + 4 * i), w, w));
  };
  std::size_t i = 0;
  for (; i + 11 <= n; i += 8) {
    group(i, src + 3 * i, _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6));
  }
  if (i + 8 <= n && i >= 3) {
    group(i, src + 3 * i - 8, _mm256_setr_epi32(2, 3, 4, 5, 5, 6, 7, 7));
    i += 8;
  }
  Opaque24Scalar(src + 3 * i, dst + 4 * i, n - i, a);
}

#undef VELMORA_AVX2

constexpr BlendKernels kAvx2Kernels = {Opaque32Avx2, Alpha32Avx2, Opaque24Avx2};

// AVX-512 (with its byte and word instructions): sixteen pixels per step, the same
// arithmetic as the AVX2 kernels in 512-bit registers. Masked loads and stores, which
// touch nothing outside their mask, take the last pixels of a row, so no pixel is left
// to the scalar code and nothing beyond the row is read.

#define VELMORA_AVX512 __attribute__((target("avx512f,avx512bw")))

VELMORA_AVX512 inline __m512i MixPairsAvx512(__m512i s, __m512i d, __m512i wLo, __m512i wHi) {
  const __m512i flip = _mm512_set1_epi8(static_cast<char>(0x80));
  const __m512i bias = _mm512_set1_epi16(static_cast<short>(128 * 255 + 128));
  const __m512i k257 = _mm512_set1_epi16(257);
  const __m512i lo = _mm512_xor_si512(_mm512_unpacklo_epi8(s, d), flip);
  const __m512i hi = _mm512_xor_si512(_mm512_unpackhi_epi8(s, d), flip);
  const __m512i sumLo = _mm512_add_epi16(_mm512_maddubs_epi16(wLo, lo), bias);
  const __m512i sumHi = _mm512_add_epi16(_mm512_maddubs_epi16(wHi, hi), bias);
  return _mm512_packus_epi16(_mm512_mulhi_epu16(sumLo, k257), _mm512_mulhi_epu16(sumHi, k257));
}

// A register holding the same 16 bytes in each 128-bit quarter.
VELMORA_AVX512 inline __m512i EveryQuarter(const std::array<std::int8_t, 16>& bytes) {
  std::array<int, 4> dwords{};
  std::memcpy(dwords.data(), bytes.data(), sizeof dwords);
  return _mm512_set4_epi32(dwords[3], dwords[2], dwords[1], dwords[0]);
}

// The byte mask of the first `bytes` bytes (at most 64) of a register.
inline __mmask64 FirstBytes(std::size_t bytes) {
  return bytes >= 64 ? ~__mmask64{0} : (__mmask64{1} << bytes) - 1;
}

// Blends the 32-bit pixels i .. i + m − 1 (m ≤ 16) of `dst`, given their source `s`.
// Whole groups use plain loads and stores, which stream through memory faster than
// masked ones.
VELMORA_AVX512 inline void StoreMixAvx512(std::uint8_t* dst, std::size_t i, std::size_t m, __m512i s, __m512i wLo,
                                          __m512i wHi) {
  std::uint8_t* p = dst + 4 * i;
  if (m == 16) {
    _mm512_storeu_si512(p, MixPairsAvx512(s, _mm512_loadu_si512(p), wLo, wHi));
  } else {
    const __mmask64 mask = FirstBytes(4 * m);
    _mm512_mask_storeu_epi8(p, mask, MixPairsAvx512(s, _mm512_maskz_loadu_epi8(mask, p), wLo, wHi));
  }
}

// The source bytes of pixels i .. i + m − 1 of a row of n pixels, `size` bytes per
// pixel. A plain load, faster than a masked one, is used wherever the row has 64 bytes
// from pixel i on.
VELMORA_AVX512 inline __m512i LoadSourceAvx512(const std::uint8_t* src, std::size_t i, std::size_t m, std::size_t n,
                                               std::size_t size) {
  return size * (n - i) >= 64 ? _mm512_loadu_si512(src + size * i)
                              : _mm512_maskz_loadu_epi8(FirstBytes(size * m), src + size * i);
}

VELMORA_AVX512 void Opaque32Avx512(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, unsigned a) {
  const __m512i w = _mm512_set1_epi64(static_cast<long long>(ConstantWeights(a)));
  for (std::size_t i = 0; i < n; i += 16) {
    const std::size_t m = std::min<std::size_t>(16, n - i);
    StoreMixAvx512(dst, i, m, LoadSourceAvx512(src, i, m, n, 4), w, w);
  }
}

// Per-pixel weights as in the AVX2 kernel.
VELMORA_AVX512 void Alpha32Avx512(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, unsigned a) {
  const __m512i toLo = EveryQuarter({0, 1, 0, 1, 0, 1, 2, 3, 4, 5, 4, 5, 4, 5, 6, 7});
  const __m512i toHi = EveryQuarter({8, 9, 8, 9, 8, 9, 10, 11, 12, 13, 12, 13, 12, 13, 14, 15});
  const __m512i va = _mm512_set1_epi16(static_cast<short>(a));
  const __m512i round = _mm512_set1_epi16(128);
  const __m512i k257 = _mm512_set1_epi16(257);
  const __m512i pairs = _mm512_set1_epi32(static_cast<int>(0xFF00FF00u));
  const __m512i k255 = _mm512_set1_epi16(255);
  for (std::size_t i = 0; i < n; i += 16) {
    const std::size_t m = std::min<std::size_t>(16, n - i);
    const __m512i s = LoadSourceAvx512(src, i, m, n, 4);
    const __m512i w = _mm512_mulhi_epu16(
        _mm512_add_epi16(_mm512_mullo_epi16(_mm512_maskz_srli_epi32(0xFFFF, s, 24), va), round), k257);
    const __m512i words = _mm512_sub_epi16(pairs, _mm512_mullo_epi16(w, k255));
    StoreMixAvx512(dst, i, m, s, _mm512_shuffle_epi8(words, toLo), _mm512_shuffle_epi8(words, toHi));
  }
}

// Sixteen 24-bit pixels are 48 bytes: each 128-bit quarter takes the 12 bytes of its
// four pixels (dwords 3k .. 3k + 2) and spreads them to 32-bit pixels.
VELMORA_AVX512 void Opaque24Avx512(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, unsigned a) {
  const __m512i w = _mm512_set1_epi64(static_cast<long long>(ConstantWeights(a)));
  const __m512i dwords = _mm512_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12);
  const __m512i spread = EveryQuarter({0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1});
  for (std::size_t i = 0; i < n; i += 16) {
    const std::size_t m = std::min<std::size_t>(16, n - i);
    const __m512i raw = LoadSourceAvx512(src, i, m, n, 3);
    StoreMixAvx512(dst, i, m, _mm512_shuffle_epi8(_mm512_maskz_permutexvar_epi32(0xFFFF, dwords, raw), spread), w, w);
  }
}

#undef VELMORA_AVX512

constexpr BlendKernels kAvx512Kernels = {Opaque32Avx512, Alpha32Avx512, Opaque24Avx512};

#endif  // __x86_64__

}  // namespace

bool IsaSupported(BlendIsa isa) {
  switch (isa) {
    case BlendIsa::kScalar:
      return true;
#if defined(__x86_64__)
    case BlendIsa::kSse2:
      return true;
    case BlendIsa::kAvx2:
      return __builtin_cpu_supports("avx2") != 0;
    case BlendIsa::kAvx512:
      return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
#endif
    default:
      return false;
  }
}

const BlendKernels& KernelsFor(BlendIsa isa) {
#if defined(__x86_64__)
  switch (isa) {
    case BlendIsa::kAvx512:
      return kAvx512Kernels;
    case BlendIsa::kAvx2:
      return kAvx2Kernels;
    case BlendIsa::kSse2:
      return kSse2Kernels;
    case BlendIsa::kScalar:
      break;
  }
#endif
  static_cast<void>(isa);
  return kScalarKernels;
}

BlendIsa BestIsa() {
  static const BlendIsa best = [] {
    for (const BlendIsa isa : {BlendIsa::kAvx512, BlendIsa::kAvx2, BlendIsa::kSse2}) {
      if (IsaSupported(isa)) {
        return isa;
      }
    }
    return BlendIsa::kScalar;
  }();
  return best;
}

}  // namespace dib
