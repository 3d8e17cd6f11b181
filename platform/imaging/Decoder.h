#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/imaging/DeclaredColour.h"
#include "platform/imaging/Orientation.h"
#include "platform/imaging/PixelFormat.h"

namespace imaging {

// Largest picture any decoder accepts: the bytes of its rows in the decoder's
// native format, and the bytes of the DIB the picture becomes, each at most this.
// Checked from the header, before anything of the picture's size is allocated. A
// decoder that hands out its rows in bands and can reduce them while it decodes
// (ReduceTo) holds only a band at a time: for it the DIB's bytes are those of the
// size that is kept, checked by the caller that chooses that size.
inline constexpr std::uint64_t kMaxPictureBytes = std::uint64_t{1} << 30;

// Most pixel work a decode may do for the one picture it shows: an animation's or a
// layered picture's frames, each counted at the size of the work done for it, add up to
// at most this. Checked from the headers, before any frame is decoded.
inline constexpr std::uint64_t kMaxPixelWork = std::uint64_t{1} << 30;

// Largest width or height any decoder accepts (keeps every row-size product far
// from overflowing 32-bit arithmetic).
inline constexpr std::int32_t kMaxDimension = 1 << 20;

// What a decoder learnt from the file's header.
struct ImageInfo {
  PixelFormat format = 0;                  // native format of the rows Decode writes
  std::int32_t width = 0;                  // pixels of a stored row, > 0
  std::int32_t height = 0;                 // stored rows, > 0
  std::vector<std::uint32_t> palette;      // ARGB entries (alpha 24..31, red 16..23, green 8..15,
                                           // blue 0..7), for indexed formats; the file's own length
  int orientation = kOrientationAsStored;  // how the stored rows are turned upright (1 to 8,
                                           // see Orientation.h); 1 when the file says nothing
  DeclaredColour colour;                   // the colour space the file declares for its samples
                                           // (untagged when it says nothing: sRGB)
};

// The size of the picture as it is seen, after its orientation is applied.
std::int32_t UprightWidth(const ImageInfo& info);
std::int32_t UprightHeight(const ImageInfo& info);

// Bytes one row of `info` occupies in its native format, without padding.
std::uint64_t NativeRowBytes(const ImageInfo& info);

// The size limits, all checked here. A decoder checks the header's width and height
// (as read, before narrowing them) with DimensionsWithinLimits and the whole picture
// with WithinLimits; pixel memory of `rows` rows of `rowBytes` is checked with
// BytesWithinLimit before it is allocated.
bool DimensionsWithinLimits(std::int64_t width, std::int64_t height);
bool BytesWithinLimit(std::uint64_t rowBytes, std::uint64_t rows);

// True when width and height are within the limits above, and the native rows of the
// picture and a 32-bit DIB of it upright (the widest any policy makes of it) each are too.
// What a decoder that holds the whole picture checks.
bool WithinLimits(const ImageInfo& info);

// True when width and height are within the limits above and so are the native rows of
// the picture: the decode's work, whatever size is kept. What OpenDecoder checks of every
// decoder, and all that a decoder of bands that reduces while it decodes (the JPEG one)
// checks; the DIB's own size is then checked with DibWithinLimits on the size kept.
bool NativeWithinLimits(const ImageInfo& info);

// True when a 32-bit DIB of width × height (the widest any policy makes) is within the
// limits above.
bool DibWithinLimits(std::int32_t width, std::int32_t height);

// Why a file was not opened, or why its decode failed.
enum class Refusal {
  kNone,           // it was opened
  kUnknownFormat,  // no decoder's sniffer accepts the bytes
  kDamaged,        // the header (or, for a decode, the data before any row) is cut short,
                   // fails its checksum or contradicts itself
  kUnsupported,    // a layout the format allows that this decoder does not show
  kTooLarge,       // width, height or bytes beyond the limits above
  kOutOfMemory,    // memory for the decoder's state or the picture's rows could not be had
  kUnreadable,     // the file could not be read
};

// The reason in the words a probe prints ("damaged", "too large", ...).
std::string_view RefusalName(Refusal refusal);

// What a decode did. Every decoder reports one of these; the picture is to be shown after
// kComplete and kIncomplete, and not after the others.
enum class DecodeKind {
  kComplete,    // every row arrived as the file stores it
  kIncomplete,  // the file ended or broke after the header: see DecodeResult::rows
  kCancelled,   // the thread's CancelScope said the decode was no longer wanted, or the sink did
  kFailed,      // nothing to show: DecodeResult::reason says why
};

// The kind in the words a probe prints ("complete", "incomplete", ...).
std::string_view DecodeKindName(DecodeKind kind);

// The result of Decoder::Decode and Decoder::DecodeInBands.
//
// What memory holds where rows did not arrive, for every decoder alike: after kIncomplete,
// `rows` of the picture's rows arrived (whole, or for a file stored in passes, interlaced or
// progressive, in the coarser form an earlier pass gives), counted in the order the format
// stores them. Every other row holds zero bytes (index 0, black, transparent black), except
// that pixels of a row the file gave in part may hold what it gave. A decoder that cannot
// tell which rows arrived counts none of them. Every byte of every row is written either
// way; DecodeInBands hands every row to its sink. After kCancelled and kFailed the rows'
// contents are unspecified.
struct [[nodiscard]] DecodeResult {
  DecodeKind kind = DecodeKind::kFailed;
  Refusal reason = Refusal::kNone;  // for kFailed: why (never kNone from a decode); else kNone
  std::int32_t rows = 0;            // rows that arrived: all of them after kComplete

  static DecodeResult Complete(std::int32_t rows) { return {DecodeKind::kComplete, Refusal::kNone, rows}; }
  static DecodeResult Incomplete(std::int32_t rows) { return {DecodeKind::kIncomplete, Refusal::kNone, rows}; }
  static DecodeResult Cancelled() { return {DecodeKind::kCancelled, Refusal::kNone, 0}; }
  static DecodeResult Failed(Refusal why) { return {DecodeKind::kFailed, why, 0}; }
  // Complete when `arrived` reaches `height`, else incomplete with `arrived` rows.
  static DecodeResult Arrived(std::int32_t arrived, std::int32_t height) {
    return arrived >= height ? Complete(height) : Incomplete(arrived);
  }
  // Cancelled when the calling thread's CancelScope no longer wants the decode, else failed
  // for `why`: for a library that stops on either without saying which.
  static DecodeResult CancelledOr(Refusal why);

  // True for the results whose rows are shown: kComplete and kIncomplete.
  bool Shown() const { return kind == DecodeKind::kComplete || kind == DecodeKind::kIncomplete; }

  friend bool operator==(const DecodeResult&, const DecodeResult&) = default;
};

// What a row sink answers for each band: go on, or stop the decode, which then ends
// cancelled or failed for `reason`.
struct [[nodiscard]] SinkReply {
  DecodeKind stop = DecodeKind::kComplete;  // kComplete: go on; kCancelled or kFailed: stop
  Refusal reason = Refusal::kNone;          // for kFailed: why

  static SinkReply More() { return {}; }
  static SinkReply Cancel() { return {DecodeKind::kCancelled, Refusal::kNone}; }
  static SinkReply Fail(Refusal why) { return {DecodeKind::kFailed, why}; }
  bool Stops() const { return stop != DecodeKind::kComplete; }
  // The result of a decode this reply stopped.
  DecodeResult Result() const {
    return stop == DecodeKind::kCancelled ? DecodeResult::Cancelled() : DecodeResult::Failed(reason);
  }
};

// Receives a picture's stored rows in order, top row first, a band of consecutive rows at
// a time, during Decoder::DecodeInBands.
class RowSink {
 public:
  // Rows first to first + count - 1: row first + i starts at rows + i * stride and holds
  // NativeRowBytes bytes in the decoder's native format. The rows are valid during the
  // call only. A reply that stops the decode makes it end as the reply says.
  virtual SinkReply TakeRows(const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t first,
                             std::int32_t count) = 0;

 protected:
  ~RowSink() = default;
};

// One opened picture. The decoder reads from the bytes it was opened on, which the
// caller keeps alive for the decoder's whole life.
class Decoder {
 public:
  virtual ~Decoder() = default;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  const ImageInfo& Info() const { return info_; }

  // Writes every row of the picture in Info().format, top row first: row y starts at
  // top + y * stride (stride may be negative) and receives NativeRowBytes(Info())
  // bytes; bytes beyond those are not touched. A file cut short or damaged after the
  // header gives kIncomplete, its rows as DecodeResult says, or kFailed. Called at most once.
  virtual DecodeResult Decode(std::uint8_t* top, std::ptrdiff_t stride) = 0;

  // The same rows handed to `sink` in bands, for a caller that places them itself (turning
  // a picture upright). Returns what Decode would, or what the sink's reply says when it
  // stops the decode; no band follows such a reply. Called at most once, instead of Decode.
  // The default decodes the whole picture into memory of its own and then hands it over; a
  // decoder that writes its rows in order overrides it to keep only one band in memory.
  virtual DecodeResult DecodeInBands(RowSink& sink);

  // Asks for the stored rows at a reduced size of at least minWidth × minHeight, where
  // the format can reduce while it decodes (a JPEG by its DCT scaling to 1/2, 1/4 or 1/8).
  // On true Info()'s width and height are the reduced size that Decode and
  // DecodeInBands will give; on false nothing changed. Called before either of them.
  // The default reduces nothing.
  virtual bool ReduceTo(std::int32_t /*minWidth*/, std::int32_t /*minHeight*/) { return false; }

 protected:
  Decoder() = default;
  ImageInfo info_;
};

// One entry of the decoder table. Each decoder file <name>Decoder.cpp defines its entry
// k<name>Decoder; Decoders() lists them all.
struct DecoderEntry {
  // The format's name; in lower case it names the decoder's fuzz target (fuzz/decoders.txt).
  std::string_view name;
  // File-name endings of the format: lower case, starting with a dot, separated by single
  // spaces. A path is taken for a picture when it ends in one of them, in any letter case.
  std::string_view extensions;
  // True when the bytes start like a file of this format.
  bool (*sniff)(std::span<const std::uint8_t> data);
  // Reads the header. Null, with `refusal` set to why, when the file is not usable.
  std::unique_ptr<Decoder> (*open)(std::span<const std::uint8_t> data, Refusal& refusal);
};

// The decoder table, in the order the sniffers are tried.
std::span<const DecoderEntry* const> Decoders();

// The entry whose sniffer accepts the bytes, or null.
const DecoderEntry* FindDecoder(std::span<const std::uint8_t> data);

// Sniffs and opens. Null when no decoder knows the bytes or the one that does refuses
// them; `refusal` (when given) then says why, and is kNone after success.
std::unique_ptr<Decoder> OpenDecoder(std::span<const std::uint8_t> data, Refusal* refusal = nullptr);

// True when the lower-cased path ends in an extension of one of the decoders.
bool HasPictureExtension(std::string_view loweredPath);

// The entries the decoder files define, one per format.
extern const DecoderEntry kJpegDecoder;
extern const DecoderEntry kPngDecoder;
extern const DecoderEntry kGifDecoder;
extern const DecoderEntry kBmpDecoder;
extern const DecoderEntry kTiffDecoder;
extern const DecoderEntry kWebpDecoder;
extern const DecoderEntry kAvifDecoder;
extern const DecoderEntry kHeifDecoder;
extern const DecoderEntry kJxlDecoder;

}  // namespace imaging
