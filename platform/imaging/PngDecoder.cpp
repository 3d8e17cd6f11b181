// PNG through libpng, read from the file's bytes in memory.
//
// Native formats reported, by the file's colour type and bit depth:
//   palette 1/4/8, no tRNS        -> 1/4/8bppIndexed with the file's palette (its own length, opaque)
//   palette 2, no tRNS            -> 4bppIndexed, each 2-bit index widened to 4 bits
//   palette with tRNS             -> 32bppARGB (palette expanded, tRNS as alpha)
//   grey 1, no tRNS               -> 1bppIndexed with {black, white}
//   grey 2/4/8, no tRNS           -> 8bppIndexed with a 256-entry grey palette (levels scaled to 8 bits)
//   grey 16, no tRNS              -> 16bppGrayScale
//   grey with tRNS, grey+alpha    -> 32bppARGB (grey in B, G and R; 16-bit samples scaled to 8 bits)
//   RGB 8, no tRNS                -> 24bppRGB
//   RGB 16, no tRNS               -> 48bppRGB
//   RGB with tRNS                 -> 32bppARGB (16-bit samples scaled to 8 bits)
//   RGBA 8                        -> 32bppARGB
//   RGBA 16                       -> 64bppARGB
// Except for the 2-bit palette, libpng's transformations give the rows in the native layout (B, G,
// R order; 16-bit samples little-endian), and each goes from libpng's row buffer straight into the
// caller's row: one copy, as libpng's own row reading makes. Gamma, chromaticities, sRGB, ICC
// profiles and significant bits are not applied: pixels are given as stored. Only the chunks that
// define the pixels are interpreted (IHDR, PLTE, tRNS, IDAT, IEND), an eXIf chunk before the
// pixel data, whose orientation is reported in ImageInfo (libpng keeps the chunk's bytes, at
// most the chunk limit below), and the colour chunks (iCCP, else sRGB, else cHRM with gAMA, where
// gAMA near 1/2.2 with sRGB's cHRM or without one reads as sRGB), reported in ImageInfo's colour
// record as libpng accepts them (it drops a profile whose colour space does not fit the colour
// type); every other chunk is skipped without being decompressed or kept.
//
// libpng's progressive reader is fed the whole file: it stops after the header for Open and goes on
// from there in Decode, so that a file cut short yields exactly the rows its bytes hold.
//
// Damaged data: a file that ends early (or whose compressed data ends early) shows the rows that
// decoded, the rest filled with zero (black, or transparent where the format has alpha).
// Interlaced files are read so that each pass fills the whole picture with blocks, which later
// passes refine. Any error libpng raises (bad CRC of a critical chunk, corrupt compressed data)
// fails the decode.

#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/imaging/Cancel.h"
#include "platform/imaging/Decoder.h"

namespace imaging {

namespace {

// Largest ancillary chunk libpng may allocate (the pixels themselves are not bound by this).
constexpr png_alloc_size_t kPngMaxChunkBytes = png_alloc_size_t{8} << 20;

// The chunk that holds Exif data: a TIFF structure, as in a JPEG's Exif segment.
constexpr png_byte kExifChunk[5] = {'e', 'X', 'I', 'f', 0};

// The colour chunks, which libpng reads and checks itself.
constexpr png_byte kColourChunks[] = {'i', 'C', 'C', 'P', 0, 's', 'R', 'G', 'B', 0,
                                      'c', 'H', 'R', 'M', 0, 'g', 'A', 'M', 'A', 0};

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// What the callbacks share with the decoder. libpng holds a pointer to it (as error and as
// progressive pointer), so it never moves.
struct PngState {
  std::jmp_buf jump;
  ImageInfo* info = nullptr;  // the decoder's header record, filled when the header is through
  bool widenTwoBit = false;   // rows come as 2-bit indices and are widened to 4 bits afterwards
  int passes = 1;
  bool headerDone = false;
  Refusal refusal = Refusal::kNone;  // why OnHeader stopped the read, when it did
  std::size_t unread = 0;            // bytes at the end of the file not yet given to libpng after the header
  // The destination during Decode.
  std::uint8_t* top = nullptr;
  std::ptrdiff_t stride = 0;
  std::size_t libpngRowBytes = 0;
  std::int32_t rowsDone = 0;  // rows written by the first pass (every pass, without interlacing)
  bool ended = false;         // libpng read the end of the file (IEND)
};

PngState& StateOf(png_structp png) {
  return *static_cast<PngState*>(png_get_error_ptr(png));
}

[[noreturn]] void OnPngError(png_structp png, png_const_charp) {
  std::longjmp(StateOf(png).jump, 1);
}

// Warnings are neither shown nor logged.
void OnPngWarning(png_structp, png_const_charp) {}

// Owns libpng's read and info structures.
struct PngHandle {
  PngHandle() = default;
  ~PngHandle() {
    if (png != nullptr) {
      png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
  }
  PngHandle(const PngHandle&) = delete;
  PngHandle& operator=(const PngHandle&) = delete;

  png_structp png = nullptr;
  png_infop info = nullptr;
  PngState state{};
};

// Runs `step` on `handle`; false when libpng raised an error on the way. The only setjmp of this
// file. Nothing between here and libpng has a destructor, so leaving by longjmp skips none.
bool Guarded(PngHandle& handle, void (*step)(PngHandle&, void*), void* context) {
  if (setjmp(handle.state.jump) != 0) {
    return false;
  }
  step(handle, context);
  return true;
}

// What the header asks of the decode: the native format and the transformations that give it.
struct Layout {
  PixelFormat format = 0;
  bool widenTwoBit = false;  // rows come as 2-bit indices and are widened to 4 bits afterwards
};

// Chooses the native format for the file's colour type and bit depth (the table at the top of this
// file) and sets the libpng transformations that produce it. Format 0 when the layout is unknown.
Layout ChooseLayout(png_structp png, png_infop info) {
  const int colourType = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  Layout layout;
  if (colourType == PNG_COLOR_TYPE_RGB_ALPHA && depth == 16) {
    layout.format = PixelFormat64bppARGB;
    png_set_bgr(png);
    png_set_swap(png);
    return layout;
  }
  if (hasTrns || (colourType & PNG_COLOR_MASK_ALPHA) != 0) {
    layout.format = PixelFormat32bppARGB;
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    return layout;
  }
  switch (colourType) {
    case PNG_COLOR_TYPE_PALETTE:
      layout.format = depth == 1   ? PixelFormat1bppIndexed
                      : depth == 8 ? PixelFormat8bppIndexed
                                   : PixelFormat4bppIndexed;
      layout.widenTwoBit = depth == 2;
      break;
    case PNG_COLOR_TYPE_GRAY:
      if (depth == 1) {
        layout.format = PixelFormat1bppIndexed;
      } else if (depth == 16) {
        layout.format = PixelFormat16bppGrayScale;
        png_set_swap(png);
      } else {
        layout.format = PixelFormat8bppIndexed;
        png_set_expand_gray_1_2_4_to_8(png);
      }
      break;
    case PNG_COLOR_TYPE_RGB:
      layout.format = depth == 16 ? PixelFormat48bppRGB : PixelFormat24bppRGB;
      png_set_bgr(png);
      if (depth == 16) {
        png_set_swap(png);
      }
      break;
    default:
      break;
  }
  return layout;
}

std::vector<std::uint32_t> PaletteOf(png_structp png, png_infop info, PixelFormat format) {
  std::vector<std::uint32_t> palette;
  if (format == PixelFormat8bppIndexed && png_get_color_type(png, info) == PNG_COLOR_TYPE_GRAY) {
    palette.resize(256);
    for (std::uint32_t g = 0; g < 256; ++g) {
      palette[g] = 0xFF000000u | (g * 0x010101u);
    }
  } else if (format == PixelFormat1bppIndexed && png_get_color_type(png, info) == PNG_COLOR_TYPE_GRAY) {
    palette = {0xFF000000u, 0xFFFFFFFFu};
  } else if (IsIndexed(format)) {
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &entries, &count) != 0 && entries != nullptr) {
      for (int i = 0; i < count; ++i) {
        const png_color& c = entries[i];
        palette.push_back(0xFF000000u | (std::uint32_t{c.red} << 16) | (std::uint32_t{c.green} << 8) | c.blue);
      }
    }
  }
  return palette;
}

// The orientation of the first eXIf chunk before the pixel data, kept by libpng as an unknown
// chunk (libpng's own eXIf support gave nothing through the progressive reader used here); 1
// when there is none.
int ExifChunkOrientation(png_structp png, png_infop info) {
  png_unknown_chunkp chunks = nullptr;
  const int count = png_get_unknown_chunks(png, info, &chunks);
  for (int i = 0; i < count && chunks != nullptr; ++i) {
    if (std::memcmp(chunks[i].name, kExifChunk, 4) == 0 && chunks[i].data != nullptr) {
      return TiffBlockOrientation({chunks[i].data, chunks[i].size});
    }
  }
  return kOrientationAsStored;
}

// The colour the chunks before the pixel data declare, as libpng accepted them.
DeclaredColour ColourOf(png_structp png, png_infop info) {
  DeclaredColour colour;
  if ((png_get_color_type(png, info) & PNG_COLOR_MASK_COLOR) == 0) {
    colour.samples = ColourSamples::kGrey;
  }
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0 && profile != nullptr) {
    colour.SetProfile({profile, length});
    if (colour.tag == ColourTag::kIccProfile) {
      return colour;
    }
  }
  int intent = 0;
  if (png_get_sRGB(png, info, &intent) != 0) {
    colour.tag = ColourTag::kSrgb;
    return colour;
  }
  // sRGB's stand-ins, gAMA 1/2.2 with sRGB's cHRM or alone, are sRGB, as libpng takes them: their
  // writers meant sRGB's curve, which a 2.2 power would shift in the shadows.
  constexpr double kScale = 100000.0;
  png_fixed_point gamma = 0;
  const bool hasGamma = png_get_gAMA_fixed(png, info, &gamma) != 0 && gamma > 0;
  png_fixed_point c[8] = {};
  if (hasGamma && png_get_cHRM_fixed(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]) != 0) {
    const Chromaticities declared = {c[0] / kScale, c[1] / kScale, c[2] / kScale, c[3] / kScale, c[4] / kScale,
                                     c[5] / kScale, c[6] / kScale, c[7] / kScale, gamma / kScale};
    if (IsSrgbGamma(declared.gamma) && HasSrgbChromaticities(declared)) {
      colour.tag = ColourTag::kSrgb;
    } else {
      colour.tag = ColourTag::kChromaticities;
      colour.chromaticities = declared;
    }
  } else if (hasGamma && IsSrgbGamma(gamma / kScale)) {
    colour.tag = ColourTag::kSrgb;
  }
  return colour;
}

// Header callback: libpng has read every chunk before the first IDAT. Chooses the layout, refuses
// a picture beyond the limits before libpng allocates its row buffers, and pauses the reader so
// that Open can return.
void OnHeader(png_structp png, png_infop info) {
  PngState& state = StateOf(png);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (!DimensionsWithinLimits(width, height)) {
    state.refusal = Refusal::kTooLarge;
    png_error(png, "beyond the limits");
  }
  const Layout layout = ChooseLayout(png, info);
  state.info->format = layout.format;
  state.info->width = static_cast<std::int32_t>(width);
  state.info->height = static_cast<std::int32_t>(height);
  state.info->orientation = ExifChunkOrientation(png, info);
  state.info->colour = ColourOf(png, info);
  state.widenTwoBit = layout.widenTwoBit;
  if (layout.format == 0) {
    state.refusal = Refusal::kUnsupported;
    png_error(png, "unsupported");
  }
  if (!WithinLimits(*state.info)) {
    state.refusal = Refusal::kTooLarge;
    png_error(png, "beyond the limits");
  }
  state.passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  state.libpngRowBytes = png_get_rowbytes(png, info);
  state.unread = png_process_data_pause(png, 0);
  state.headerDone = true;
}

// Row callback: row `y` of pass `pass` is ready (a null row means nothing changes).
void OnRow(png_structp png, png_bytep row, png_uint_32 y, int pass) {
  PngState& state = StateOf(png);
  if (DecodeCancelled()) {
    png_error(png, "cancelled");
  }
  if (row == nullptr || state.top == nullptr || y >= static_cast<png_uint_32>(state.info->height)) {
    return;
  }
  std::uint8_t* out = state.top + static_cast<std::ptrdiff_t>(y) * state.stride;
  if (state.passes > 1) {
    // Combined as a block display: each pass also fills the pixels that later passes refine, so
    // every row is whole once the first pass is through.
    png_progressive_combine_row(png, out, row);
  } else {
    std::memcpy(out, row, state.libpngRowBytes);
  }
  if (pass == 0) {
    state.rowsDone = static_cast<std::int32_t>(y) + 1;
  }
}

// End callback: the file's IEND chunk is read, every pass of every row before it.
void OnEnd(png_structp png, png_infop) {
  StateOf(png).ended = true;
}

void Create(PngHandle& handle, void*) {
  handle.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &handle.state, OnPngError, OnPngWarning);
  if (handle.png == nullptr) {
    std::longjmp(handle.state.jump, 1);
  }
  handle.info = png_create_info_struct(handle.png);
  if (handle.info == nullptr) {
    std::longjmp(handle.state.jump, 1);
  }
  png_set_progressive_read_fn(handle.png, &handle.state, OnHeader, OnRow, OnEnd);
  // The size limits are checked in OnHeader, before anything of the picture's size is
  // allocated; libpng's own (lower) default limits would refuse some pictures within ours.
  png_set_user_limits(handle.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_chunk_malloc_max(handle.png, kPngMaxChunkBytes);
  // Everything but IHDR, PLTE, tRNS, IDAT, IEND, eXIf and the colour chunks is skipped without
  // being decompressed or kept.
  png_set_keep_unknown_chunks(handle.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_keep_unknown_chunks(handle.png, PNG_HANDLE_CHUNK_ALWAYS, kExifChunk, 1);
  png_set_keep_unknown_chunks(handle.png, PNG_HANDLE_CHUNK_AS_DEFAULT, kColourChunks, 4);
}

// Gives libpng the bytes of `data` (a span of the file); it reads them (and never writes them).
void Feed(PngHandle& handle, void* data) {
  const auto* bytes = static_cast<const std::span<const std::uint8_t>*>(data);
  png_process_data(handle.png, handle.info, const_cast<png_bytep>(bytes->data()), bytes->size());
}

// Widens a row of 2-bit indices, in place, to 4-bit indices; `pixels` is the row's width.
void WidenTwoBitRow(std::uint8_t* row, std::int32_t pixels) {
  const auto outBytes = static_cast<std::size_t>((pixels + 1) / 2);
  for (std::size_t out = outBytes; out-- > 0;) {
    const std::uint8_t in = row[out / 2];
    const unsigned pair = (out % 2 == 0) ? (in >> 4) : (in & 0x0Fu);
    row[out] = static_cast<std::uint8_t>(((pair >> 2) << 4) | (pair & 0x03u));
  }
}

class PngDecoder final : public Decoder {
 public:
  // Reads the header; kNone when the file is a PNG this decoder shows.
  Refusal Open(std::span<const std::uint8_t> data) {
    PngState& state = handle_.state;
    state.info = &info_;
    if (!Guarded(handle_, Create, nullptr)) {
      return Refusal::kOutOfMemory;
    }
    if (!Guarded(handle_, Feed, &data) || !state.headerDone) {
      return state.refusal != Refusal::kNone ? state.refusal : Refusal::kDamaged;
    }
    rest_ = data.last(state.unread);
    info_.palette = PaletteOf(handle_.png, handle_.info, info_.format);
    if (IsIndexed(info_.format) && info_.palette.empty()) {
      return Refusal::kDamaged;  // a palette picture without PLTE
    }
    // libpng's own idea of a row must be the native one (or, for 2-bit indices, half of it).
    const std::uint64_t expected =
        state.widenTwoBit ? (static_cast<std::uint64_t>(info_.width) * 2 + 7) / 8 : NativeRowBytes(info_);
    return state.libpngRowBytes == expected ? Refusal::kNone : Refusal::kUnsupported;
  }

  DecodeResult Decode(std::uint8_t* top, std::ptrdiff_t stride) override {
    PngState& state = handle_.state;
    const auto rowBytes = static_cast<std::size_t>(NativeRowBytes(info_));
    // libpng keeps the unused low bits of a row's last byte as they were; give them a value. Rows
    // to be widened are cleared whole, as the bits after the 2-bit data become pixels' low bits.
    if (state.widenTwoBit) {
      for (std::int32_t y = 0; y < info_.height; ++y) {
        std::memset(top + y * stride, 0, rowBytes);
      }
    } else if ((static_cast<std::uint64_t>(info_.width) * static_cast<std::uint64_t>(BitsPerPixel(info_.format))) % 8 !=
               0) {
      for (std::int32_t y = 0; y < info_.height; ++y) {
        top[y * stride + static_cast<std::ptrdiff_t>(rowBytes) - 1] = 0;
      }
    }
    state.top = top;
    state.stride = stride;
    if (!Guarded(handle_, Feed, &rest_)) {
      return DecodeResult::CancelledOr(Refusal::kDamaged);
    }
    if (state.rowsDone == 0) {
      return DecodeResult::Failed(Refusal::kDamaged);
    }
    for (std::int32_t y = state.rowsDone; y < info_.height; ++y) {
      std::memset(top + y * stride, 0, rowBytes);
    }
    if (state.widenTwoBit) {
      for (std::int32_t y = 0; y < info_.height; ++y) {
        WidenTwoBitRow(top + y * stride, info_.width);
      }
    }
    // Without interlacing the last row is the end of the pixels; an interlaced file's later
    // passes are through only once the file's end is read.
    const bool whole = state.ended || (state.passes == 1 && state.rowsDone == info_.height);
    return whole ? DecodeResult::Complete(info_.height) : DecodeResult::Incomplete(state.rowsDone);
  }

 private:
  PngHandle handle_;
  std::span<const std::uint8_t> rest_;  // the file after the part Open read
};

}  // namespace

bool SniffPng(std::span<const std::uint8_t> data) {
  return data.size() >= sizeof kPngSignature && std::memcmp(data.data(), kPngSignature, sizeof kPngSignature) == 0;
}

std::unique_ptr<Decoder> OpenPng(std::span<const std::uint8_t> data, Refusal& refusal) {
  auto decoder = std::make_unique<PngDecoder>();
  refusal = decoder->Open(data);
  if (refusal != Refusal::kNone) {
    return nullptr;
  }
  return decoder;
}

constinit const DecoderEntry kPngDecoder = {"Png", ".png", SniffPng, OpenPng};

}  // namespace imaging
