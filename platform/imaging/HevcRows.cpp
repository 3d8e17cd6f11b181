#include "platform/imaging/HevcRows.h"

#include <cstring>
#include <memory>

#include "platform/imaging/Cancel.h"
#include "platform/imaging/CodecRows.h"

namespace imaging {
namespace {

// Rows written between two checks whether the decode is still wanted.
constexpr int kBandRows = 64;

// Multipliers of Cr and Cb in R, G and B, in single precision as libheif computes them from
// the matrix's luma weights; BT.601's where the matrix names none.
struct Coefficients {
  float rCr = 1.402F;
  float gCb = -0.344136F;
  float gCr = -0.714136F;
  float bCb = 1.772F;
};

// The luma weights of red and blue of the matrices that name them (H.273), as libheif has them.
struct LumaWeights {
  int matrix;
  float kr;
  float kb;
};
constexpr LumaWeights kLumaWeights[] = {
    {1, 0.2126F, 0.0722F}, {4, 0.30F, 0.11F},     {5, 0.299F, 0.114F},    {6, 0.299F, 0.114F},
    {7, 0.212F, 0.087F},   {9, 0.2627F, 0.0593F}, {10, 0.2627F, 0.0593F},
};

Coefficients CoefficientsOf(int matrix) {
  for (const LumaWeights& w : kLumaWeights) {
    if (w.matrix == matrix) {
      Coefficients c;
      c.rCr = 2 * (-w.kr + 1);
      c.gCb = 2 * w.kb * (-w.kb + 1) / (w.kb + w.kr - 1);
      c.gCr = 2 * w.kr * (-w.kr + 1) / (w.kb + w.kr - 1);
      c.bCb = 2 * (-w.kb + 1);
      return c;
    }
  }
  return {};
}

int ClipInt(int v, int max) {
  return v < 0 ? 0 : (v > max ? max : v);
}

// libheif's rounding: half up, by truncation towards zero, then clipped.
int ClipFloat(float v, int max) {
  const long x = static_cast<long>(v + 0.5F);
  return x < 0 ? 0 : (x > max ? max : static_cast<int>(x));
}

struct Picture {
  const de265_image* image = nullptr;
  int depth = 8;
  int shiftX = 0;  // chroma subsampling: log2 of luma samples per chroma sample
  int shiftY = 0;
};

template <typename Sample>
const Sample* RowOf(const de265_image* image, int channel, int y) {
  int stride = 0;
  const std::uint8_t* plane = de265_get_image_plane(image, channel, &stride);
  return reinterpret_cast<const Sample*>(plane + static_cast<std::ptrdiff_t>(y) * stride);
}

// Row y as B G R at 8 bits, converted at the coded depth as libheif converts it.
template <typename Sample>
void ConvertRow(const Picture& p, const HevcNclx& colour, const Coefficients& c, int y, std::uint8_t* dst, int width) {
  const Sample* luma = RowOf<Sample>(p.image, 0, y);
  const Sample* cbRow = RowOf<Sample>(p.image, 1, y >> p.shiftY);
  const Sample* crRow = RowOf<Sample>(p.image, 2, y >> p.shiftY);
  const int half = 1 << (p.depth - 1);
  const int max = (1 << p.depth) - 1;
  const int offset = 16 << (p.depth - 8);
  const int shift = p.depth - 8;
  const auto put = [dst, shift](int x, int r, int g, int b) {
    dst[3 * x] = static_cast<std::uint8_t>(b >> shift);
    dst[3 * x + 1] = static_cast<std::uint8_t>(g >> shift);
    dst[3 * x + 2] = static_cast<std::uint8_t>(r >> shift);
  };
  for (int x = 0; x < width; ++x) {
    const int yv = luma[x];
    const int cbv = cbRow[x >> p.shiftX];
    const int crv = crRow[x >> p.shiftX];
    if (colour.matrix == 0) {  // G B R as stored
      if (colour.fullRange) {
        put(x, crv, yv, cbv);
      } else {
        put(x, ((crv * 219 + 128) >> 8) + offset, ((yv * 219 + 128) >> 8) + offset, ((cbv * 219 + 128) >> 8) + offset);
      }
    } else if (colour.matrix == 8) {  // YCgCo, clipped to 8 bits whatever the depth
      const int cb = cbv - half;
      const int cr = crv - half;
      put(x, ClipInt(yv - cb + cr, 255), ClipInt(yv + cb, 255), ClipInt(yv - cb - cr, 255));
    } else {
      float fy = static_cast<float>(yv);
      float cb = static_cast<float>(cbv - half);
      float cr = static_cast<float>(crv - half);
      if (!colour.fullRange) {
        fy = (fy - static_cast<float>(offset)) * 1.1689F;
        cb = cb * 1.1429F;
        cr = cr * 1.1429F;
      }
      put(x, ClipFloat(fy + c.rCr * cr, max), ClipFloat(fy + c.gCb * cb + c.gCr * cr, max),
          ClipFloat(fy + c.bCb * cb, max));
    }
  }
}

template <typename Sample>
void GreyRow(const Picture& p, int y, std::uint8_t* dst, int width) {
  const Sample* luma = RowOf<Sample>(p.image, 0, y);
  const int shift = p.depth - 8;
  for (int x = 0; x < width; ++x) {
    dst[x] = static_cast<std::uint8_t>(luma[x] >> shift);
  }
}

// Writes the placed part of the picture; false when the decode stopped being wanted.
bool WriteRows(const Picture& p, const HevcNclx& colour, const HevcPlacement& at, std::uint8_t* top,
               std::ptrdiff_t stride, int outBytes) {
  const Coefficients c = CoefficientsOf(colour.matrix);
  const bool deep = p.depth > 8;
  const int width = at.width;
  for (int y = 0; y < at.height; ++y) {
    if (y % kBandRows == 0 && y != 0 && DecodeCancelled()) {
      return false;
    }
    std::uint8_t* dst =
        top + static_cast<std::ptrdiff_t>(at.y + y) * stride + static_cast<std::ptrdiff_t>(at.x) * outBytes;
    if (outBytes == 1) {
      deep ? GreyRow<std::uint16_t>(p, y, dst, width) : GreyRow<std::uint8_t>(p, y, dst, width);
    } else if (deep) {
      ConvertRow<std::uint16_t>(p, colour, c, y, dst, width);
    } else {
      ConvertRow<std::uint8_t>(p, colour, c, y, dst, width);
    }
  }
  return true;
}

// The colour description libheif would convert `image` with: the file's nclx box, else
// the bitstream's.
HevcNclx ColourOf(const de265_image* image, const HevcNclx& file) {
  if (file.known) {
    return file;
  }
  HevcNclx colour;
  colour.known = true;
  colour.matrix = de265_get_image_matrix_coefficients(image);
  colour.fullRange = de265_get_image_full_range_flag(image) != 0;
  return colour;
}

// Checks the picture and writes it.
HevcRowsResult Write(const de265_image* image, const HevcNclx& file, const HevcPlacement& at, std::uint8_t* top,
                     std::ptrdiff_t stride, int outBytes) {
  const int width = at.pictureWidth;
  const int height = at.pictureHeight;
  Picture p;
  p.image = image;
  p.depth = de265_get_bits_per_pixel(image, 0);
  const de265_chroma chroma = de265_get_chroma_format(image);
  const bool mono = chroma == de265_chroma_mono;
  if (de265_get_image_width(image, 0) != width || de265_get_image_height(image, 0) != height || p.depth < 8 ||
      p.depth > 16) {
    return HevcRowsResult::kFailed;
  }
  const HevcNclx colour = ColourOf(image, file);
  if (mono != (outBytes == 1) || (!mono && !HevcMatrixConverted(colour.matrix))) {
    return HevcRowsResult::kUnsupported;
  }
  if (!mono) {
    p.shiftX = chroma == de265_chroma_444 ? 0 : 1;
    p.shiftY = chroma == de265_chroma_420 ? 1 : 0;
    for (int c = 1; c < 3; ++c) {
      if (de265_get_bits_per_pixel(image, c) != p.depth ||
          de265_get_image_width(image, c) != (width + (1 << p.shiftX) - 1) >> p.shiftX ||
          de265_get_image_height(image, c) != (height + (1 << p.shiftY) - 1) >> p.shiftY) {
        return HevcRowsResult::kUnsupported;
      }
    }
  }
  return WriteRows(p, colour, at, top, stride, outBytes) ? HevcRowsResult::kDone : HevcRowsResult::kCancelled;
}

HevcRowsResult Decode(const std::vector<std::span<const std::uint8_t>>& units, const HevcNclx& nclx,
                      const HevcPlacement& at, std::uint8_t* top, std::ptrdiff_t stride, int outBytes,
                      int workerThreads) {
  const De265Decoder context = NewThreadedDe265Decoder(workerThreads);
  if (!context) {
    return HevcRowsResult::kFailed;
  }
  for (const std::span<const std::uint8_t> unit : units) {
    if (unit.size() > static_cast<std::size_t>(INT32_MAX) ||
        !de265_isOK(de265_push_NAL(context.get(), unit.data(), static_cast<int>(unit.size()), 0, nullptr))) {
      return HevcRowsResult::kFailed;
    }
  }
  if (!de265_isOK(de265_flush_data(context.get()))) {
    return HevcRowsResult::kFailed;
  }
  // As libheif's own decoder does: everything is decoded, the last picture kept.
  HevcRowsResult result = HevcRowsResult::kFailed;
  for (int more = 1; more != 0;) {
    more = 0;
    if (de265_decode(context.get(), &more) != DE265_OK) {
      break;
    }
    if (const de265_image* image = de265_get_next_picture(context.get())) {
      if (DecodeCancelled()) {
        de265_release_next_picture(context.get());
        return HevcRowsResult::kCancelled;
      }
      result = Write(image, nclx, at, top, stride, outBytes);
      de265_release_next_picture(context.get());
      if (result != HevcRowsResult::kDone) {
        return result;
      }
    }
  }
  return result;
}

}  // namespace

De265Decoder NewThreadedDe265Decoder(int workerThreads) {
  De265Decoder context(de265_new_decoder());
  if (!context) {
    return context;
  }
  // A picture with decoding errors keeps, where its blocks did not decode, whatever memory
  // libde265 gave it: it is not handed out, and the decode fails.
  de265_set_parameter_bool(context.get(), DE265_DECODER_PARAM_SUPPRESS_FAULTY_PICTURES, 1);
  if (!de265_isOK(de265_start_worker_threads(context.get(), workerThreads))) {
    context.reset();
  }
  return context;
}

bool HevcMatrixConverted(int matrix) {
  return matrix != 12 && matrix != 13;
}

HevcRowsResult DecodeHevcRows(const std::vector<std::span<const std::uint8_t>>& units, const HevcNclx& nclx,
                              const HevcPlacement& placement, std::uint8_t* top, std::ptrdiff_t stride, int outBytes,
                              int workerThreads) {
  if (DecodeCancelled()) {
    return HevcRowsResult::kCancelled;
  }
  // libde265 allocates with new: no exception leaves the decode.
  try {
    if (placement.width < 0 || placement.height < 0 || placement.width > placement.pictureWidth ||
        placement.height > placement.pictureHeight) {
      return HevcRowsResult::kFailed;
    }
    return Decode(units, nclx, placement, top, stride, outBytes, workerThreads);
  } catch (...) {
    return HevcRowsResult::kFailed;
  }
}

}  // namespace imaging
