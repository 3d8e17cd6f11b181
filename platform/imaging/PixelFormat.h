#pragma once

#include <cstdint>

namespace imaging {

// Pixel format values. Bits 8..15 hold the bits per pixel, the flag bits say how
// the pixels are to be read. The numbers are the ones the rest of the program
// (the pixel-format policy of CDibImage) is written against.
using PixelFormat = std::uint32_t;

inline constexpr PixelFormat PixelFormatIndexed = 0x00010000;    // pixels are palette indices
inline constexpr PixelFormat PixelFormatGDI = 0x00020000;        // a DIB can hold the format as is
inline constexpr PixelFormat PixelFormatAlpha = 0x00040000;      // pixels carry alpha
inline constexpr PixelFormat PixelFormatPAlpha = 0x00080000;     // colour is premultiplied by alpha
inline constexpr PixelFormat PixelFormatExtended = 0x00100000;   // 16 bits per channel
inline constexpr PixelFormat PixelFormatCanonical = 0x00200000;  // canonical 32-bit formats

// Byte layouts of the rows a decoder writes, for each format (multi-byte
// values are little-endian, as on the machines we run on):
//   1/4/8bppIndexed  palette indices, packed from the most significant bit
//   16bppRGB555      uint16: x:1 r:5 g:5 b:5
//   16bppRGB565      uint16: r:5 g:6 b:5
//   16bppARGB1555    uint16: a:1 r:5 g:5 b:5
//   16bppGrayScale   uint16 grey level
//   24bppRGB         B, G, R
//   32bppRGB         B, G, R, unused byte
//   32bppARGB        B, G, R, A; colour not multiplied by alpha
//   32bppPARGB       B, G, R, A; colour multiplied by alpha
//   48bppRGB         uint16 B, G, R
//   64bppARGB        uint16 B, G, R, A; colour not multiplied by alpha
//   64bppPARGB       uint16 B, G, R, A; colour multiplied by alpha
//   32bppCMYK        C, M, Y, K bytes; 0 is no ink, 255 full ink
inline constexpr PixelFormat PixelFormat1bppIndexed = 0x00030101;
inline constexpr PixelFormat PixelFormat4bppIndexed = 0x00030402;
inline constexpr PixelFormat PixelFormat8bppIndexed = 0x00030803;
inline constexpr PixelFormat PixelFormat16bppGrayScale = 0x00101004;
inline constexpr PixelFormat PixelFormat16bppRGB555 = 0x00021005;
inline constexpr PixelFormat PixelFormat16bppRGB565 = 0x00021006;
inline constexpr PixelFormat PixelFormat16bppARGB1555 = 0x00061007;
inline constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
inline constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
inline constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
inline constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;
inline constexpr PixelFormat PixelFormat48bppRGB = 0x0010300C;
inline constexpr PixelFormat PixelFormat64bppARGB = 0x0034400D;
inline constexpr PixelFormat PixelFormat64bppPARGB = 0x001C400E;
inline constexpr PixelFormat PixelFormat32bppCMYK = 0x0000200F;

// Bits per pixel of a format: bits 8..15 of its value.
constexpr int BitsPerPixel(PixelFormat f) {
  return static_cast<int>((f >> 8) & 0xFF);
}

constexpr bool IsIndexed(PixelFormat f) {
  return (f & PixelFormatIndexed) != 0;
}

}  // namespace imaging
