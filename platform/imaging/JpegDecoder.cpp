// JPEG through libjpeg-turbo, read from the file's bytes in memory.
//
// Native formats reported:
//   3 components (YCbCr or RGB)   -> PixelFormat24bppRGB, decoded by libjpeg straight into the
//                                    caller's rows as B, G, R (no second copy)
//   1 component (greyscale)       -> PixelFormat8bppIndexed with a 256-entry grey palette
//   4 components (CMYK or YCCK)   -> PixelFormat32bppCMYK (0 no ink, 255 full ink); files with an
//                                    Adobe marker store inverted ink values, which are turned round
//   anything else                 -> refused
// The orientation recorded in the first APP1 segment that holds Exif data is reported in
// ImageInfo (1 when there is none); the rows are given as stored. An ICC profile held in APP2
// "ICC_PROFILE" chunks is reported in ImageInfo, not applied.
//
// Damaged data: libjpeg reports a file that ends early or holds corrupt entropy-coded data as
// warnings and supplies the missing part itself (mid grey), so every row is still written and the
// picture is shown as far as it decoded. A real error (libjpeg's error_exit, which leaves by
// longjmp) fails the decode. In the files libjpeg reads in one pass such errors arise only while
// markers are read, before the first row; files of several scans are read whole before the first
// row is given out.

#include <algorithm>
#include <array>
#include <climits>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <vector>

// jpeglib.h needs FILE declared before it.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "platform/imaging/Cancel.h"
#include "platform/imaging/Decoder.h"

namespace imaging {

namespace {

// Working memory libjpeg may take for one picture (coefficient buffers of progressive files above
// all); beyond it libjpeg fails instead of exhausting the machine.
constexpr long kJpegMaxMemory = 1L << 30;

// A progressive file may hold any number of scans, and a crafted one with thousands of tiny scans
// costs minutes of work. No encoder makes more than a few dozen.
constexpr int kJpegMaxScans = 500;

// Rows handed to libjpeg per jpeg_read_scanlines call.
constexpr int kRowBatch = 16;

// Rows per band in DecodeInBands. When the sink turns rows into columns, each upright row
// receives this many pixels at a time (192 bytes of a 24-bit picture, three cache lines);
// the band of a 6000-pixel-wide photo is about 1 MB.
constexpr std::int32_t kBandRows = 64;

// libjpeg's error manager extended with the place to return to. `pub` comes first so that the
// pointer libjpeg holds can be turned back into the whole record.
// It also notes where the file ended or broke: libjpeg carries on over a break with empty
// data, and only warns.
struct JpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  bool broken = false;           // the data ended early or was cut by a marker
  std::uint64_t rowsBefore = 0;  // output rows whose data all came before the break
};

[[noreturn]] void JumpOut(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

// Messages are neither shown nor logged; libjpeg still counts warnings in num_warnings.
void DiscardMessage(j_common_ptr) {}

// Output rows of one row of MCUs at the size being decoded.
std::uint64_t RowsPerMcuRow(const jpeg_decompress_struct& cinfo) {
#if JPEG_LIB_VERSION >= 70
  const auto scaled = static_cast<std::uint64_t>(cinfo.min_DCT_v_scaled_size);
#else
  const auto scaled = static_cast<std::uint64_t>(cinfo.min_DCT_scaled_size);
#endif
  return static_cast<std::uint64_t>(cinfo.max_v_samp_factor) * scaled;
}

// libjpeg's message hook: counts warnings as its own does, and at the first that says the
// data ended (the memory source's end of file) or broke off at a marker, notes the output
// rows decoded from data before it. The rows of the MCU row being read hold some empty
// data. In a file of several scans only a break in the first leaves rows without any data;
// a later one leaves every row in the first scans' coarser form.
void NoteMessage(j_common_ptr common, int level) {
  if (level >= 0) {
    return;
  }
  ++common->err->num_warnings;
  auto* errors = reinterpret_cast<JpegErrorManager*>(common->err);
  const int code = common->err->msg_code;
  if (errors->broken || !common->is_decompressor || (code != JWRN_JPEG_EOF && code != JWRN_HIT_MARKER)) {
    return;
  }
  const auto* cinfo = reinterpret_cast<const jpeg_decompress_struct*>(common);
  errors->broken = true;
  errors->rowsBefore = cinfo->input_scan_number > 1 ? std::uint64_t{cinfo->output_height}
                                                    : std::uint64_t{cinfo->input_iMCU_row} * RowsPerMcuRow(*cinfo);
}

// libjpeg calls this for every batch of output rows and while it reads the scans of a
// multi-scan file: ends the decode past the scan limit or once it is no longer wanted.
void MonitorProgress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kJpegMaxScans) {
    JumpOut(cinfo);
  }
  if (DecodeCancelled()) {
    JumpOut(cinfo);
  }
}

// A chunk of an ICC profile carries a one-byte sequence number: a profile has at most this many.
constexpr std::size_t kMaxIccChunks = 255;

// The APP1 and APP2 segments this decoder reads, found while the header is read: spans of the
// file's own bytes (the memory source holds the whole file), so that keeping one costs nothing
// and the thousands of markers a hostile file may hold cost a skip each.
struct KeptSegments {
  std::span<const std::uint8_t> exif;  // the first APP1 segment that is Exif data; empty when none
  std::array<std::span<const std::uint8_t>, kMaxIccChunks> icc{};  // APP2 ICC chunks, in file order
  std::size_t iccCount = 0;
  bool iccOverflow = false;  // more chunks than a profile can have: the profile is not used
};

// Owns the decompressor. The structure points into the handle (err, progress, client_data), so it
// never moves.
struct JpegHandle {
  JpegHandle() {
    jpeg_std_error(&errors.pub);
    errors.pub.error_exit = JumpOut;
    errors.pub.output_message = DiscardMessage;
    errors.pub.emit_message = NoteMessage;
    cinfo.err = &errors.pub;
    progress.progress_monitor = MonitorProgress;
  }
  ~JpegHandle() { jpeg_destroy_decompress(&cinfo); }
  JpegHandle(const JpegHandle&) = delete;
  JpegHandle& operator=(const JpegHandle&) = delete;

  // Zero-initialised, so that destroying a structure whose creation failed is harmless.
  jpeg_decompress_struct cinfo{};
  JpegErrorManager errors{};
  jpeg_progress_mgr progress{};
  KeptSegments kept;
};

// Runs `step` on `handle`; false when libjpeg raised an error on the way. The only setjmp of this
// file. Nothing between here and libjpeg has a destructor, so leaving by longjmp skips none.
bool Guarded(JpegHandle& handle, void (*step)(JpegHandle&, void*), void* context) {
  if (setjmp(handle.errors.jump) != 0) {
    return false;
  }
  step(handle, context);
  return true;
}

// libjpeg's processor of the APP1 and APP2 markers, called with the marker code read: takes
// the segment's length and skips its data, noting where in the file the segments this decoder
// reads lie (KeptSegments). A segment cut short by the file's end is skipped like any other.
boolean FindReadSegment(j_decompress_ptr cinfo) {
  jpeg_source_mgr* src = cinfo->src;
  std::size_t length = 0;
  for (int i = 0; i < 2; ++i) {
    // The memory source never suspends: at the file's end it gives an end-of-image marker.
    if (src->bytes_in_buffer == 0 && src->fill_input_buffer(cinfo) == FALSE) {
      return FALSE;
    }
    length = length << 8 | *src->next_input_byte;
    ++src->next_input_byte;
    --src->bytes_in_buffer;
  }
  // The length counts its own two bytes.
  const std::size_t size = length > 2 ? length - 2 : 0;
  if (size == 0) {
    return TRUE;
  }
  if (size <= src->bytes_in_buffer) {
    auto* kept = static_cast<KeptSegments*>(cinfo->client_data);
    const std::span<const std::uint8_t> segment(src->next_input_byte, size);
    if (cinfo->unread_marker == JPEG_APP0 + 1) {
      if (kept->exif.empty() && IsExifSegment(segment)) {
        kept->exif = segment;
      }
    } else if (IsIccChunk(segment)) {
      if (kept->iccCount < kept->icc.size()) {
        kept->icc[kept->iccCount++] = segment;
      } else {
        kept->iccOverflow = true;
      }
    }
  }
  src->skip_input_data(cinfo, static_cast<long>(size));
  return TRUE;
}

void ReadHeader(JpegHandle& handle, void* data) {
  const auto* bytes = static_cast<const std::span<const std::uint8_t>*>(data);
  jpeg_create_decompress(&handle.cinfo);
  // Creation clears every field but the error manager.
  handle.cinfo.progress = &handle.progress;
  handle.cinfo.mem->max_memory_to_use = kJpegMaxMemory;
  // libjpeg counts the bytes in an unsigned long, which is 32 bits on Windows; files
  // are read up to kMaxFileBytes (1 GiB), and anything beyond 4 GiB reads as cut short.
  jpeg_mem_src(&handle.cinfo, bytes->data(),
               static_cast<unsigned long>(std::min<std::size_t>(bytes->size(), ULONG_MAX)));
  // APP1 (Exif, also XMP) and APP2 (ICC chunks) segments go through FindReadSegment instead
  // of libjpeg's marker list, whose appends cost time in the square of the markers' number.
  handle.cinfo.client_data = &handle.kept;
  jpeg_set_marker_processor(&handle.cinfo, JPEG_APP0 + 1, FindReadSegment);
  jpeg_set_marker_processor(&handle.cinfo, JPEG_APP0 + 2, FindReadSegment);
  jpeg_read_header(&handle.cinfo, TRUE);
}

// The orientation of the first APP1 segment that is Exif data; 1 when there is none.
int OrientationOf(const KeptSegments& kept) {
  return kept.exif.empty() ? kOrientationAsStored : ExifOrientation(kept.exif);
}

// The ICC profile of the APP2 chunks, in ImageInfo's colour record; untagged when the chunks
// are missing, repeated or inconsistent.
void ReadProfile(const KeptSegments& kept, DeclaredColour& colour) {
  if (kept.iccCount == 0 || kept.iccOverflow) {
    return;
  }
  const std::vector<std::uint8_t> profile =
      AssembleIccChunks(std::span<const std::span<const std::uint8_t>>(kept.icc.data(), kept.iccCount));
  colour.SetProfile(profile);
}

// Where ReadRows writes: rows first to end - 1 of the picture, row y at top + (y - first) * stride.
struct RowTarget {
  std::uint8_t* top;
  std::ptrdiff_t stride;
  JDIMENSION first;
  JDIMENSION end;
};

void CalcOutput(JpegHandle& handle, void*) {
  jpeg_calc_output_dimensions(&handle.cinfo);
}

void Start(JpegHandle& handle, void*) {
  jpeg_start_decompress(&handle.cinfo);
}

void ReadRows(JpegHandle& handle, void* data) {
  const auto* target = static_cast<const RowTarget*>(data);
  jpeg_decompress_struct& cinfo = handle.cinfo;
  while (cinfo.output_scanline < target->end) {
    JSAMPROW rows[kRowBatch];
    const JDIMENSION first = cinfo.output_scanline;
    const JDIMENSION count = std::min<JDIMENSION>(kRowBatch, target->end - first);
    for (JDIMENSION i = 0; i < count; ++i) {
      rows[i] = target->top + static_cast<std::ptrdiff_t>(first - target->first + i) * target->stride;
    }
    // The memory source never suspends; no progress would mean a broken library state.
    if (jpeg_read_scanlines(&cinfo, rows, count) == 0) {
      JumpOut(reinterpret_cast<j_common_ptr>(&cinfo));
    }
  }
}

// Why libjpeg refused a header, from the code of the error it raised.
Refusal HeaderError(int code) {
  switch (code) {
    case JERR_BAD_PRECISION:
    case JERR_NOT_COMPILED:
      return Refusal::kUnsupported;
    case JERR_IMAGE_TOO_BIG:
      return Refusal::kTooLarge;
    case JERR_OUT_OF_MEMORY:
      return Refusal::kOutOfMemory;
    default:
      return Refusal::kDamaged;
  }
}

class JpegDecoder final : public Decoder {
 public:
  // Reads the header; kNone when the file is a JPEG this decoder shows.
  Refusal Open(std::span<const std::uint8_t> data) {
    if (!Guarded(handle_, ReadHeader, &data)) {
      return HeaderError(handle_.errors.pub.msg_code);
    }
    jpeg_decompress_struct& cinfo = handle_.cinfo;
    if (cinfo.data_precision != 8) {
      return Refusal::kUnsupported;
    }
    if (cinfo.num_components == 3 && (cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB)) {
      info_.format = PixelFormat24bppRGB;
      cinfo.out_color_space = JCS_EXT_BGR;
    } else if (cinfo.num_components == 1 && cinfo.jpeg_color_space == JCS_GRAYSCALE) {
      info_.format = PixelFormat8bppIndexed;
      cinfo.out_color_space = JCS_GRAYSCALE;
      info_.palette.resize(256);
      for (std::uint32_t g = 0; g < 256; ++g) {
        info_.palette[g] = 0xFF000000u | (g * 0x010101u);
      }
    } else if (cinfo.num_components == 4 &&
               (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK)) {
      info_.format = PixelFormat32bppCMYK;
      cinfo.out_color_space = JCS_CMYK;
    } else {
      return Refusal::kUnsupported;
    }
    if (!DimensionsWithinLimits(cinfo.image_width, cinfo.image_height)) {
      return Refusal::kTooLarge;
    }
    info_.width = static_cast<std::int32_t>(cinfo.image_width);
    info_.height = static_cast<std::int32_t>(cinfo.image_height);
    info_.orientation = OrientationOf(handle_.kept);
    if (info_.format == PixelFormat8bppIndexed) {
      info_.colour.samples = ColourSamples::kGrey;
    }
    ReadProfile(handle_.kept, info_.colour);
    // Rows are given out in bands and reduced while they are decoded when the picture is
    // fitted: the DIB's limit is the caller's, on the size it keeps.
    return NativeWithinLimits(info_) ? Refusal::kNone : Refusal::kTooLarge;
  }

  DecodeResult Decode(std::uint8_t* top, std::ptrdiff_t stride) override {
    if (!StartRows()) {
      return Stopped();
    }
    RowTarget target{top, stride, 0, static_cast<JDIMENSION>(info_.height)};
    if (!Guarded(handle_, ReadRows, &target)) {
      return Stopped();
    }
    InvertInk(top, stride, info_.height);
    ClearAfterBreak(top, stride, 0, info_.height);
    return Result();
  }

  // Decodes one band of rows at a time into a buffer of its own and hands each to the sink
  // before the next is decoded.
  DecodeResult DecodeInBands(RowSink& sink) override {
    if (!StartRows()) {
      return Stopped();
    }
    const auto rowBytes = static_cast<std::size_t>(NativeRowBytes(info_));
    const std::int32_t bandRows = std::min(kBandRows, info_.height);
    // The decode's working memory besides libjpeg's own (kJpegMaxMemory): this one band.
    if (!BytesWithinLimit(rowBytes, static_cast<std::uint64_t>(bandRows))) {
      return DecodeResult::Failed(Refusal::kTooLarge);
    }
    std::unique_ptr<std::uint8_t[]> band(new (std::nothrow)
                                             std::uint8_t[rowBytes * static_cast<std::size_t>(bandRows)]);
    if (!band) {
      return DecodeResult::Failed(Refusal::kOutOfMemory);
    }
    const auto stride = static_cast<std::ptrdiff_t>(rowBytes);
    for (std::int32_t first = 0; first < info_.height; first += bandRows) {
      const std::int32_t count = std::min(bandRows, info_.height - first);
      RowTarget target{band.get(), stride, static_cast<JDIMENSION>(first), static_cast<JDIMENSION>(first + count)};
      if (!Guarded(handle_, ReadRows, &target)) {
        return Stopped();
      }
      InvertInk(band.get(), stride, count);
      ClearAfterBreak(band.get(), stride, first, count);
      if (const SinkReply reply = sink.TakeRows(band.get(), stride, first, count); reply.Stops()) {
        return reply.Result();
      }
    }
    return Result();
  }

  // The smallest of libjpeg's scalings 1/8, 1/4 and 1/2 that gives at least the size asked for:
  // the inverse DCT then makes the smaller rows itself, in less time. Only these steps have
  // libjpeg-turbo's vectorised inverse DCTs; the other eighths run scalar ones, slower than a
  // whole decode followed by the area reduction.
  bool ReduceTo(std::int32_t minWidth, std::int32_t minHeight) override {
    jpeg_decompress_struct& cinfo = handle_.cinfo;
    for (const unsigned denom : {8u, 4u, 2u}) {
      cinfo.scale_num = 1;
      cinfo.scale_denom = denom;
      if (!Guarded(handle_, CalcOutput, nullptr)) {
        break;
      }
      if (cinfo.output_width >= static_cast<JDIMENSION>(minWidth) &&
          cinfo.output_height >= static_cast<JDIMENSION>(minHeight)) {
        info_.width = static_cast<std::int32_t>(cinfo.output_width);
        info_.height = static_cast<std::int32_t>(cinfo.output_height);
        return true;
      }
    }
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
    return false;
  }

 private:
  // Starts the decompressor. libjpeg fixes the output size in jpeg_start_decompress; it must be
  // what the header promised before any row is written.
  bool StartRows() {
    if (!Guarded(handle_, Start, nullptr)) {
      return false;
    }
    const jpeg_decompress_struct& cinfo = handle_.cinfo;
    return cinfo.output_width == static_cast<JDIMENSION>(info_.width) &&
           cinfo.output_height == static_cast<JDIMENSION>(info_.height) &&
           static_cast<std::uint64_t>(cinfo.output_width) * static_cast<std::uint64_t>(cinfo.output_components) ==
               NativeRowBytes(info_);
  }

  // Why libjpeg stopped: the decode was no longer wanted, or its error.
  DecodeResult Stopped() const { return DecodeResult::CancelledOr(HeaderError(handle_.errors.pub.msg_code)); }

  // The rows before the break, when the file ended or broke; the whole picture otherwise.
  std::int32_t RowsBeforeBreak() const {
    const JpegErrorManager& errors = handle_.errors;
    return errors.broken
               ? static_cast<std::int32_t>(std::min(errors.rowsBefore, static_cast<std::uint64_t>(info_.height)))
               : info_.height;
  }

  // The result of a decode that went to the last row.
  DecodeResult Result() const {
    return handle_.errors.broken ? DecodeResult::Incomplete(RowsBeforeBreak()) : DecodeResult::Complete(info_.height);
  }

  // Clears, of the `count` rows from row `first` at `top`, those at or after the break to zero
  // bytes instead of libjpeg's picture of empty data.
  void ClearAfterBreak(std::uint8_t* top, std::ptrdiff_t stride, std::int32_t first, std::int32_t count) const {
    const std::int32_t from = std::max(RowsBeforeBreak() - first, 0);
    const auto rowBytes = static_cast<std::size_t>(NativeRowBytes(info_));
    for (std::int32_t y = from; y < count; ++y) {
      std::memset(top + y * stride, 0, rowBytes);
    }
  }

  // Files with an Adobe marker store CMYK as inverted ink values; turns `count` rows round.
  void InvertInk(std::uint8_t* top, std::ptrdiff_t stride, std::int32_t count) const {
    if (info_.format != PixelFormat32bppCMYK || !handle_.cinfo.saw_Adobe_marker) {
      return;
    }
    const auto rowBytes = static_cast<std::size_t>(NativeRowBytes(info_));
    for (std::int32_t y = 0; y < count; ++y) {
      std::uint8_t* row = top + y * stride;
      for (std::size_t i = 0; i < rowBytes; ++i) {
        row[i] = static_cast<std::uint8_t>(~row[i]);
      }
    }
  }

  JpegHandle handle_;
};

}  // namespace

bool SniffJpeg(std::span<const std::uint8_t> data) {
  return data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

std::unique_ptr<Decoder> OpenJpeg(std::span<const std::uint8_t> data, Refusal& refusal) {
  auto decoder = std::make_unique<JpegDecoder>();
  refusal = decoder->Open(data);
  if (refusal != Refusal::kNone) {
    return nullptr;
  }
  return decoder;
}

constinit const DecoderEntry kJpegDecoder = {"Jpeg", ".jpg .jpe .jpeg .jfif", SniffJpeg, OpenJpeg};

}  // namespace imaging
