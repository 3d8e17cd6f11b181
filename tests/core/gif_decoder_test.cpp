/*
 * Builds small GIF files in memory with giflib's encoder, decodes them through the harness and
 * compares the format, palette, size and pixels with hand-written results. WriteGif turns a
 * GifLayout into file bytes, and Cases pairs layouts with the picture expected from each, so one
 * table serves the decoding, sniffing and truncation tests. Other tests edit or cut the written
 * bytes to provoke refusals and partial pictures. The corpus tests at the end read files from disk
 * and are skipped when their folder is absent.
 */
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/imaging/Decoder.h"
#include "tests/core/decode_harness.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using decode_harness::DecodeChecked;
using decode_harness::RefusalOf;
using namespace imaging;

// One image of a GIF fixture. Pixels are given top row first in display order; the
// writer stores interlaced frames in interlace order.
struct GifFrame {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool interlaced = false;
  std::vector<std::uint32_t> palette{};  // local table, 0xRRGGBB, power-of-two length
  // Palette index written as transparent. Index 0 is a valid choice, so -1 stands for none, and
  // then no graphics control extension is written.
  int transparent = -1;
  // One index per byte, width * height of them; WriteGif slices rows out of this without checking
  // the length.
  Bytes pixels{};
};

// An empty palette writes no global table, and an empty frame list gives a file with a header and
// no image.
struct GifLayout {
  int width = 0;
  int height = 0;
  // Stored as given, even when it lies beyond the palette; one case relies on that.
  int background = 0;
  std::vector<std::uint32_t> palette{};  // global table
  std::vector<GifFrame> frames{};
};

// giflib's output callback. UserData is the vector handed to EGifOpen, and giflib takes a return
// value other than the requested length as a write error.
int AppendGifBytes(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

struct MapFree {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using MapHandle = std::unique_ptr<ColorMapObject, MapFree>;

// Returns null for an empty list, which giflib's writers take as "no table". giflib copies the map
// it is given, so the handle may free it once the call is over. The number of colours must be a
// power of two, or GifMakeMapObject fails.
MapHandle MakeMap(const std::vector<std::uint32_t>& colors) {
  if (colors.empty()) {
    return nullptr;
  }
  std::vector<GifColorType> entries;
  for (const std::uint32_t c : colors) {
    entries.push_back(
        {static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8), static_cast<GifByteType>(c)});
  }
  return MapHandle(GifMakeMapObject(static_cast<int>(entries.size()), entries.data()));
}

// The calls follow the order of the file: version, screen descriptor, then for each frame its
// extension, descriptor and rows. Failures are reported with EXPECT, so writing goes on after one.
Bytes WriteGif(const GifLayout& s) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, AppendGifBytes, &error);
  EXPECT_NE(gif, nullptr);
  // Selects GIF89a. It has to come before the screen descriptor, because that call writes the
  // signature.
  EGifSetGifVersion(gif, true);
  MapHandle global = MakeMap(s.palette);
  EXPECT_EQ(EGifPutScreenDesc(gif, s.width, s.height, 8, s.background, global.get()), GIF_OK);
  for (const GifFrame& f : s.frames) {
    if (f.transparent >= 0) {
      // The extension applies to the image that follows it, so it is written before the image
      // descriptor.
      GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, f.transparent};
      GifByteType ext[4];
      EGifGCBToExtension(&gcb, ext);
      EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext), GIF_OK);
    }
    MapHandle local = MakeMap(f.palette);
    if (!local && gif->Image.ColorMap != nullptr) {
      // giflib's encoder forgets the previous frame's copy of its local table when the
      // next frame has none.
      GifFreeMapObject(gif->Image.ColorMap);
      // Cleared after the free so that giflib is not left holding a stale pointer, which it would
      // free again on closing.
      gif->Image.ColorMap = nullptr;
    }
    EXPECT_EQ(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, local.get()), GIF_OK);
    // Display rows in the sequence the file stores them.
    std::vector<int> order;
    if (f.interlaced) {
      // Start row and step of the four interlace passes. A height of 11 gives 0, 8, then 4, then
      // 2, 6, 10, then 1, 3, 5, 7, 9.
      for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
        for (int y = start; y < f.height; y += step) {
          order.push_back(y);
        }
      }
    } else {
      for (int y = 0; y < f.height; ++y) {
        order.push_back(y);
      }
    }
    for (const int y : order) {
      // EGifPutLine takes a non-const pointer, so each row is copied out of the const fixture.
      Bytes line(f.pixels.begin() + y * f.width, f.pixels.begin() + (y + 1) * f.width);
      EXPECT_EQ(EGifPutLine(gif, line.data(), f.width), GIF_OK);
    }
  }
  // Closing writes the trailer, so the bytes are complete only after this call.
  EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
  return out;
}

const std::vector<std::uint32_t> kPalette4 = {0xFF0000, 0x00FF00, 0x0000FF, 0x808080};

// The expected palettes are ARGB with full alpha: 0x00FF00 becomes 0xFF00FF00.
std::vector<std::uint32_t> Opaque(const std::vector<std::uint32_t>& rgb) {
  std::vector<std::uint32_t> out;
  for (const std::uint32_t c : rgb) {
    out.push_back(0xFF000000u | c);
  }
  return out;
}

std::vector<std::uint32_t> Grey16() {
  std::vector<std::uint32_t> p;
  for (std::uint32_t i = 0; i < 16; ++i) {
    // Repeats the index in all six hex digits: 10 gives 0xAAAAAA and 15 gives white.
    p.push_back(i * 0x111111u);
  }
  return p;
}

std::vector<std::uint32_t> Grey256() {
  std::vector<std::uint32_t> p;
  for (std::uint32_t i = 0; i < 256; ++i) {
    p.push_back(i * 0x010101u);
  }
  return p;
}

Bytes Iota(int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) {
    b.push_back(static_cast<std::uint8_t>(i));
  }
  return b;
}

// A layout and what its decoding must give. Pixels hold one byte each for the indexed format and
// four for 32-bit ARGB, with no padding between rows.
struct GifCase {
  std::string name;
  GifLayout layout;
  PixelFormat format;
  int width;
  int height;
  // Left empty for 32-bit results, which carry no palette.
  std::vector<std::uint32_t> palette{};  // expected, ARGB
  Bytes pixels{};                        // expected native rows, top first, packed
};

// B, G, R, A bytes of a palette colour, and of nothing drawn.
Bytes Bgra(std::uint32_t rgb) {
  return {static_cast<std::uint8_t>(rgb), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb >> 16),
          0xFF};
}
const Bytes kClear = {0, 0, 0, 0};

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) {
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

std::vector<GifCase> Cases() {
  std::vector<GifCase> c;
  c.push_back({"single_frame_full_screen",
               {4, 2, 0, kPalette4, {{0, 0, 4, 2, false, {}, -1, {0, 1, 2, 3, 3, 2, 1, 0}}}},
               PixelFormat8bppIndexed,
               4,
               2,
               Opaque(kPalette4),
               {0, 1, 2, 3, 3, 2, 1, 0}});
  // The 3 x 2 frame sits at (1, 1), so row 0 is all background index 2 and row 1 reads 2, 0, 1, 3,
  // 2.
  c.push_back({"frame_on_screen_background_around",
               {5, 3, 2, kPalette4, {{1, 1, 3, 2, false, {}, -1, {0, 1, 3, 3, 1, 0}}}},
               PixelFormat8bppIndexed,
               5,
               3,
               Opaque(kPalette4),
               {2, 2, 2, 2, 2, 2, 0, 1, 3, 2, 2, 3, 1, 0, 2}});
  // In a still picture the transparent index 1 stays in the pixels and its palette entry stays
  // opaque.
  c.push_back({"transparent_index_keeps_its_colour",
               {2, 1, 0, kPalette4, {{0, 0, 2, 1, false, {}, 1, {1, 2}}}},
               PixelFormat8bppIndexed,
               2,
               1,
               Opaque(kPalette4),
               {1, 2}});
  // Indices 7 and 6 exist only in the local table of eight colours; the global one has four.
  c.push_back({"local_palette_wins",
               {2, 1, 0, kPalette4, {{0, 0, 2, 1, false, {1, 2, 3, 4, 5, 6, 7, 8}, -1, {7, 6}}}},
               PixelFormat8bppIndexed,
               2,
               1,
               Opaque({1, 2, 3, 4, 5, 6, 7, 8}),
               {7, 6}});
  // Each frame row holds its own row number, so a misplaced row shows at once. The second column
  // is background 0.
  c.push_back({"interlaced_rows_in_place",
               {2, 11, 0, Grey16(), {{0, 0, 1, 11, true, {}, -1, Iota(11)}}},
               PixelFormat8bppIndexed,
               2,
               11,
               Opaque(Grey16()),
               {0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 10, 0}});
  // At (2, 1) only the frame's left column is on the screen, and its third row falls below it.
  // What remains is the first pixel of rows 0 and 1, both index 1.
  c.push_back({"frame_clipped_to_screen",
               {3, 3, 0, kPalette4, {{2, 1, 3, 3, false, {}, -1, {1, 2, 3, 1, 2, 3, 3, 3, 3}}}},
               PixelFormat8bppIndexed,
               3,
               3,
               Opaque(kPalette4),
               {0, 0, 0, 0, 0, 1, 0, 0, 1}});
  // Background 9 is past the four colours and becomes the last index, 3.
  c.push_back({"background_index_clamped",
               {2, 2, 9, kPalette4, {{0, 0, 1, 1, false, {}, -1, {1}}}},
               PixelFormat8bppIndexed,
               2,
               2,
               Opaque(kPalette4),
               {1, 3, 3, 3}});
  // With a 0 x 0 screen the picture is the 2 x 1 frame itself, and its offset of (3, 4) is
  // dropped.
  c.push_back({"zero_screen_takes_frame_size",
               {0, 0, 0, kPalette4, {{3, 4, 2, 1, false, {}, -1, {2, 1}}}},
               PixelFormat8bppIndexed,
               2,
               1,
               Opaque(kPalette4),
               {2, 1}});
  // Two images: the first one composed on a transparent screen.
  c.push_back({"animation_first_frame_composed",
               {3,
                2,
                1,
                kPalette4,
                {{1, 0, 2, 2, false, {}, 0, {0, 1, 2, 3}}, {0, 0, 3, 2, false, {}, -1, {3, 3, 3, 3, 3, 3}}}},
               PixelFormat32bppARGB,
               3,
               2,
               {},
               Concat({kClear, kClear, Bgra(0x00FF00), kClear, Bgra(0x0000FF), Bgra(0x808080)})});
  // The rows are stored in the order 0, 2, 1, so ignoring the interlacing would swap the last two.
  // The second frame is what makes the result 32-bit.
  c.push_back({"animation_interlaced_local_palette",
               {1,
                3,
                0,
                kPalette4,
                {{0, 0, 1, 3, true, {0x111111, 0x222222}, -1, {1, 0, 1}}, {0, 0, 1, 1, false, {}, -1, {0}}}},
               PixelFormat32bppARGB,
               1,
               3,
               {},
               Concat({Bgra(0x222222), Bgra(0x111111), Bgra(0x222222)})});
  return c;
}

TEST(GifDecoder, DecodesFirstFrameOnTheLogicalScreen) {
  for (const GifCase& tc : Cases()) {
    SCOPED_TRACE(tc.name);
    const Bytes file = WriteGif(tc.layout);
    const auto d = DecodeChecked(file);
    ASSERT_TRUE(d.opened);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.decoder, "Gif");
    EXPECT_EQ(d.info.format, tc.format);
    EXPECT_EQ(d.info.width, tc.width);
    EXPECT_EQ(d.info.height, tc.height);
    EXPECT_EQ(d.info.palette, tc.palette);
    EXPECT_EQ(d.pixels, tc.pixels);
  }
}

TEST(GifDecoder, RefusesFilesWithoutPaletteOrBeyondLimits) {
  // Neither a global nor a local colour table: drop the global one from a valid file.
  Bytes bare = WriteGif({2, 1, 0, {0x000000, 0xFFFFFF}, {{0, 0, 2, 1, false, {}, -1, {0, 1}}}});
  // The file opens before the edit, so the refusal below comes from the missing table.
  ASSERT_NE(OpenDecoder(bare), nullptr);
  // Byte 10 holds the screen descriptor's flags, after 6 bytes of signature and 4 of size; its top
  // bit announces a global table.
  bare[10] &= 0x7F;
  // The table starts at byte 13, after the 6-byte signature and 7-byte descriptor, and its two
  // colours take 6 bytes.
  bare.erase(bare.begin() + 13, bare.begin() + 19);
  EXPECT_EQ(RefusalOf(bare), Refusal::kUnsupported);
  // A 65535 x 65535 screen would need 4 GiB: refused from the header.
  const Bytes huge = WriteGif({65535, 65535, 0, kPalette4, {{0, 0, 1, 1, false, {}, -1, {1}}}});
  // The signature is still recognised, so the refusal is about size and not about the format.
  EXPECT_EQ(FindDecoder(huge), &kGifDecoder);
  EXPECT_EQ(RefusalOf(huge), Refusal::kTooLarge);
  // A header with no image at all.
  EXPECT_EQ(RefusalOf(WriteGif({2, 2, 0, kPalette4, {}})), Refusal::kDamaged);
}

TEST(GifDecoder, SniffsBothVersions) {
  Bytes file = WriteGif(Cases()[0].layout);
  EXPECT_EQ(FindDecoder(file), &kGifDecoder);
  // Replaces just the six signature bytes; the rest of the file stays as written.
  std::memcpy(file.data(), "GIF87a", 6);
  EXPECT_EQ(FindDecoder(file), &kGifDecoder);
  std::memcpy(file.data(), "GIF88a", 6);
  EXPECT_EQ(FindDecoder(file), nullptr);
}

TEST(GifDecoder, CutFrameKeepsTheRowsThatDecoded) {
  // A frame of pseudo-random indices compresses poorly, so that the cut lands many
  // data blocks into the frame (giflib drops a data block that is cut short).
  Bytes pixels;
  // A fixed seed gives the same pixels on every run. The top byte is used because the low bits of
  // such a generator repeat after short periods.
  std::uint32_t state = 12345;
  for (int i = 0; i < 64 * 64; ++i) {
    state = state * 1103515245u + 12345u;
    pixels.push_back(static_cast<std::uint8_t>(state >> 24));
  }
  // Background 3 differs from the index 0 of missing rows, so the two can be told apart.
  const Bytes file = WriteGif({64, 64, 3, Grey256(), {{0, 0, 64, 64, false, {}, -1, pixels}}});
  Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2));
  const auto d = DecodeChecked(cut);
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.result.kind, DecodeKind::kIncomplete);
  const std::int32_t rows = d.result.rows;
  // These bounds also keep rows - 1 and rows valid as row numbers in the checks below.
  ASSERT_GT(rows, 0);
  ASSERT_LT(rows, 64);
  EXPECT_EQ(d.RowVector(0), Bytes(pixels.begin(), pixels.begin() + 64));
  EXPECT_EQ(d.RowVector(rows - 1), Bytes(pixels.begin() + (rows - 1) * 64, pixels.begin() + rows * 64));
  EXPECT_EQ(d.RowVector(rows), Bytes(64, 0));  // never decoded: index 0, not the background
  EXPECT_EQ(d.RowVector(63), Bytes(64, 0));
}

// An interlaced frame cut in a later pass: the rows of the passes through arrived, the rest
// are index 0 where the screen's background lies around them.
TEST(GifDecoder, InterlacedFrameCutInAPassKeepsTheEarlierPasses) {
  Bytes pixels;
  std::uint32_t state = 54321;
  for (int i = 0; i < 40 * 64; ++i) {
    state = state * 1103515245u + 12345u;
    // Being odd, a decoded pixel cannot be 0, so a frame row of zeros can only be one that never
    // arrived.
    pixels.push_back(static_cast<std::uint8_t>(state >> 24) | 1);  // never index 0
  }
  // The frame is 40 wide at x 8 on a screen of 64 with background 3.
  const Bytes file = WriteGif({64, 64, 3, Grey256(), {{8, 0, 40, 64, true, {}, -1, pixels}}});
  const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() * 7 / 10));
  const auto d = DecodeChecked(cut);
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.result.kind, DecodeKind::kIncomplete);
  // Pass 1 (rows 0, 8, ..) and pass 2 (rows 4, 12, ..) are 16 of the 64 rows and lie in the
  // first quarter of the data; the last pass (odd rows) in its second half.
  EXPECT_GE(d.result.rows, 16);
  EXPECT_LT(d.result.rows, 64);
  int arrived = 0;
  for (int y = 0; y < 64; ++y) {
    const std::uint8_t* row = d.Row(y);
    // Columns 7 and 48 touch the frame's edges, as it covers 8 to 47; 0 and 63 are the screen's
    // own edges.
    const Bytes outside = {row[0], row[7], row[48], row[63]};
    EXPECT_EQ(outside, Bytes(4, 3)) << "the background around the frame, row " << y;
    // The file stores pass rows in its own order: a row of the frame is the frame's own
    // row, or not reached and index 0 throughout.
    const Bytes frameRow(row + 8, row + 48);
    if (frameRow == Bytes(40, 0)) {
      EXPECT_NE(y % 8, 0) << "a row of the first pass was cleared";
    } else {
      ++arrived;
    }
  }
  // For an interlaced frame the reported count is of the rows that arrived, wherever they lie, not
  // of a solid block from the top.
  EXPECT_EQ(arrived, d.result.rows);
  EXPECT_EQ(Bytes(d.Row(63) + 8, d.Row(63) + 48), Bytes(40, 0)) << "the last row of the last pass arrived";
}

TEST(GifDecoder, TruncationsNeverReadPastTheEnd) {
  for (const GifCase& tc : Cases()) {
    SCOPED_TRACE(tc.name);
    decode_harness::CheckTruncations(WriteGif(tc.layout), 1);
  }
}

TEST(GifDecoderCorpus, SuitesDecode) {
  // Only this folder decides whether the test is skipped; the samples of the second suite are
  // added to the list.
  SKIP_WITHOUT_CORPUS("giflib-pic");
  std::vector<std::filesystem::path> files = decode_harness::CorpusFiles(decode_harness::CorpusDir() / "giflib-pic");
  for (const auto& path : decode_harness::CorpusFiles(decode_harness::CorpusDir() / "image-gif-tests/samples")) {
    files.push_back(path);
  }
  for (const auto& path : files) {
    if (path.extension() != ".gif") {
      continue;
    }
    SCOPED_TRACE(path.string());
    const auto d = DecodeChecked(decode_harness::ReadFileBytes(path));
    // EXPECT lets the loop go on, so one run names every file that fails.
    EXPECT_TRUE(d.ok);
  }
  // Animated files become 32-bit pictures, still ones stay indexed.
  const auto fire =
      DecodeChecked(decode_harness::ReadFileBytes(decode_harness::CorpusDir() / "giflib-pic/pic/fire.gif"));
  EXPECT_EQ(fire.info.format, PixelFormat32bppARGB);
  const auto wedge =
      DecodeChecked(decode_harness::ReadFileBytes(decode_harness::CorpusDir() / "giflib-pic/tests/wedge.gif"));
  EXPECT_EQ(wedge.info.format, PixelFormat8bppIndexed);
}

TEST(GifDecoderCorpus, MalformedFilesNeverCrashOrHang) {
  SKIP_WITHOUT_CORPUS("image-gif-tests");
  for (const char* folder : {"image-gif-tests", "wuffs-test-data", "pillow-tests", "image-rs-image-tests"}) {
    for (const auto& path : decode_harness::CorpusFiles(decode_harness::CorpusDir() / folder)) {
      const Bytes bytes = decode_harness::ReadFileBytes(path);
      // The folders are filtered by content and not by file extension, so a misnamed GIF is still
      // tried.
      if (FindDecoder(bytes) == &kGifDecoder) {
        SCOPED_TRACE(path.string());
        // The result is ignored because a malformed file may be refused or decoded in part; what
        // counts is that the call returns.
        DecodeChecked(bytes);
      }
    }
  }
}

}  // namespace
