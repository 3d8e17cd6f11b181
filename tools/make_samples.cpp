// Makes the pictures of samples/: simple generated art (gradients, discs, hills,
// rings) written with the codec libraries the viewer reads, one file per accepted
// extension and several pixel formats. The output is the same on every run.
//
//   make_samples OUTPUT_FOLDER
//
// The encoders' default error handling applies: a codec that fails ends the tool with
// its own message, which is what a developer running it by hand wants to see.

// jpeglib.h needs FILE declared before it.
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Channels nominally run 0..255 but nothing here enforces it. Ripples stores values up to 260, and
// Byte clamps them when the picture is packed.
struct Rgb {
  double r = 0, g = 0, b = 0;
};

// Clamping `t` lets callers pass ratios slightly out of range. Canvas::Hills does so for the rows
// just above a ridge, where its ratio is negative and must give plain `a`.
Rgb Mix(const Rgb& a, const Rgb& b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// The clamp comes before the cast, so an overshoot such as 260 becomes 255 instead of wrapping to
// 4.
std::uint8_t Byte(double v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
}

// The curve is flat at both ends, so edges built on it show no visible crease. `edge0` must differ
// from `edge1`, or the division is by zero. A quarter of the way along gives 0.0625 * 2.5 = 0.156.
double SmoothStep(double edge0, double edge1, double x) {
  const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// A picture being painted: straight (not premultiplied) RGBA, doubles 0..255 / 0..1.
class Canvas {
 public:
  // Index reads m_width, so m_width must stay declared before m_px: members are initialised in
  // declaration order, not in the order of this list.
  Canvas(int width, int height) : m_width(width), m_height(height), m_px(Index(width, height)) {}

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  // Not range-checked. Painting that may leave the picture goes through Over, which clips.
  Rgb& At(int x, int y) { return m_px[Index(x, y)]; }
  const Rgb& At(int x, int y) const { return m_px[Index(x, y)]; }
  // Valid only after EnableAlpha, because m_alpha is empty until then.
  double& Alpha(int x, int y) { return m_alpha[Index(x, y)]; }
  double Alpha(int x, int y) const { return m_alpha[Index(x, y)]; }

  // Also switches Over from plain mixing to alpha compositing, so call it before painting anything
  // that should leave its coverage in the alpha plane.
  void EnableAlpha(double initial) { m_alpha.assign(m_px.size(), initial); }

  // Paints `colour` over the picture with coverage `cover` (0..1) at one pixel.
  void Over(int x, int y, const Rgb& colour, double cover) {
    // Disc and Hills rely on this clipping; they pass coordinates without checking them against
    // every border.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height || cover <= 0.0) return;
    Rgb& px = At(x, y);
    if (m_alpha.empty()) {
      px = Mix(px, colour, cover);
      return;
    }
    double& a = Alpha(x, y);
    // Source-over for straight alpha. Cover 0.55 over alpha 0.55 gives 0.55 + 0.55 * 0.45 =
    // 0.7975. The colours are weighted by their share of that and divided by it, so painting on a
    // fully transparent pixel yields the pure colour, with no dark fringe from the ground.
    const double out = cover + a * (1.0 - cover);
    if (out > 0.0) {
      px.r = (colour.r * cover + px.r * a * (1.0 - cover)) / out;
      px.g = (colour.g * cover + px.g * a * (1.0 - cover)) / out;
      px.b = (colour.b * cover + px.b * a * (1.0 - cover)) / out;
    }
    // Stored last, since `a` refers to the pixel's alpha and the colour lines above need its old
    // value.
    a = out;
  }

  // A disc with a soft edge `soft` pixels wide, painted with opacity `opacity`.
  void Disc(double cx, double cy, double radius, const Rgb& colour, double opacity, double soft = 1.5) {
    const int x0 = static_cast<int>(cx - radius - soft), x1 = static_cast<int>(cx + radius + soft);
    const int y0 = static_cast<int>(cy - radius - soft), y1 = static_cast<int>(cy + radius + soft);
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        // Distance is taken from the pixel's centre, hence the 0.5.
        const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        // Opacity is full up to radius - soft, half at the radius and zero from radius + soft on.
        // With radius 70 and soft 2 the fade runs from 68 to 72. When the radius is smaller than
        // `soft`, as for the smallest stars in Night, even the centre stays below full opacity.
        Over(x, y, colour, opacity * (1.0 - SmoothStep(radius - soft, radius + soft, d)));
      }
  }

  // Fills everything below the curve y = baseline + amplitude·sin(...) with a colour
  // that darkens towards the bottom.
  void Hills(double baseline, double amplitude, double wavelength, double phase, const Rgb& top, const Rgb& bottom) {
    for (int x = 0; x < m_width; ++x) {
      // `wavelength` divides x directly, so one full wave takes 2π times as many pixels: 140 gives
      // about 880. The second, shorter sine breaks the regularity, and together they move the
      // ridge at most 1.35 * amplitude from the baseline. A larger ridge value lies lower in the
      // picture.
      const double ridge = baseline + amplitude * std::sin(x / wavelength + phase) +
                           amplitude * 0.35 * std::sin(x / (wavelength * 0.37) + phase * 2.1);
      for (int y = std::max(0, static_cast<int>(ridge) - 2); y < m_height; ++y) {
        // Gives the ridge a soft edge from the part of the pixel row below it. For a ridge at
        // 400.3, row 399 gets 0, row 400 gets 0.2 and row 401 gets 1.
        const double cover = std::clamp(y + 0.5 - ridge, 0.0, 1.0);
        Over(x, y, Mix(top, bottom, (y - ridge) / (m_height - ridge + 1.0)), cover);
      }
    }
  }

 private:
  std::size_t Index(int x, int y) const {
    // Each factor is widened before the multiplication, so the product is not computed in int.
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x);
  }

  int m_width;
  int m_height;
  std::vector<Rgb> m_px;
  std::vector<double> m_alpha;  // empty for opaque pictures
};

void VerticalGradient(Canvas& c, const Rgb& top, const Rgb& bottom) {
  // Dividing by height - 1 makes the first row exactly `top` and the last exactly `bottom`; the
  // height must be at least 2. Every pixel's colour is replaced, so the gradient has to come
  // before any other painting.
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) c.At(x, y) = Mix(top, bottom, y / (c.Height() - 1.0));
}

// A fixed sequence of numbers in [0, 1), the same on every run and machine.
class Sequence {
 public:
  double Next() {
    // The unsigned product wraps modulo 2^64, which is well defined and part of the generator.
    m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53, so the result
    // cannot round up to 1.
    return static_cast<double>(m_state >> 11) / 9007199254740992.0;
  }

 private:
  // Bubbles and Night each create their own Sequence and so start from this same state; changing
  // how many numbers one draws leaves the other alone.
  std::uint64_t m_state = 0x5EED;
};

// Interleaved 8-bit rows (RGB, RGBA or grey) of a canvas, top row first.
std::vector<std::uint8_t> Pack(const Canvas& c, int channels) {
  // Rows are packed without padding, and the writers depend on it when they compute a stride of
  // width * channels. Four channels require a canvas with EnableAlpha called.
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(c.Width()) * static_cast<std::size_t>(c.Height()) *
              static_cast<std::size_t>(channels));
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) {
      const Rgb& p = c.At(x, y);
      if (channels == 1) {
        // The weights add up to 1, so a pixel with equal channels keeps its value.
        out.push_back(Byte(0.299 * p.r + 0.587 * p.g + 0.114 * p.b));
        continue;
      }
      out.push_back(Byte(p.r));
      out.push_back(Byte(p.g));
      out.push_back(Byte(p.b));
      if (channels == 4) out.push_back(Byte(c.Alpha(x, y) * 255.0));
    }
  return out;
}

// An indexed picture: one palette index per pixel, top row first.
struct Indexed {
  int width = 0;
  int height = 0;
  // Holds width * height entries, each of which must be below the palette's size.
  std::vector<std::uint8_t> index;
  std::vector<Rgb> palette;
};

// A palette of `count` colours running through the given stops evenly.
std::vector<Rgb> Ramp(int count, const std::vector<Rgb>& stops) {
  std::vector<Rgb> out;
  for (int i = 0; i < count; ++i) {
    // Spreads `count` colours over the gaps between stops, so both `count` and the number of stops
    // must be at least 2. For 16 colours and 4 stops, i = 5 gives t = 1, exactly the second stop.
    const double t = i * (static_cast<double>(stops.size()) - 1.0) / (count - 1.0);
    // The last colour has t equal to the last stop's number; capping k keeps k + 1 in range and
    // lets Mix reach that stop with a ratio of 1.
    const std::size_t k = std::min(static_cast<std::size_t>(t), stops.size() - 2);
    out.push_back(Mix(stops[k], stops[k + 1], t - static_cast<double>(k)));
  }
  return out;
}

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool WriteJpeg(const std::string& path, const Canvas& c, bool grey, bool progressive) {
  FilePtr file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  // The error manager must be in place before jpeg_create_compress, which already reports through
  // it.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  // Declared after `file`, so it is destroyed first and the compressor is gone before its output
  // stream closes.
  struct Destroy {
    jpeg_compress_struct* p;
    ~Destroy() { jpeg_destroy_compress(p); }
  } destroy{&cinfo};
  jpeg_stdio_dest(&cinfo, file.get());
  cinfo.image_width = static_cast<JDIMENSION>(c.Width());
  cinfo.image_height = static_cast<JDIMENSION>(c.Height());
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  // Derives its settings from in_color_space, so that must be set beforehand. Quality and
  // progression come afterwards because this call would overwrite them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 86, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<std::uint8_t> rows = Pack(c, cinfo.input_components);
  const std::size_t stride = static_cast<std::size_t>(c.Width()) * static_cast<std::size_t>(cinfo.input_components);
  // jpeg_write_scanlines advances next_scanline itself, which is what ends the loop.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = rows.data() + cinfo.next_scanline * stride;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

bool WritePngRgba(const std::string& path, const Canvas& c) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(c.Width());
  image.height = static_cast<png_uint_32>(c.Height());
  image.format = PNG_FORMAT_RGBA;
  const std::vector<std::uint8_t> rows = Pack(c, 4);
  // The zero row stride tells libpng that the rows are tightly packed, as Pack makes them. The
  // other zero means the samples are already 8-bit.
  const bool ok = png_image_write_to_file(&image, path.c_str(), 0, rows.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

bool WritePngIndexed(const std::string& path, const Indexed& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(p.width);
  image.height = static_cast<png_uint_32>(p.height);
  // With a colour-map format the pixel buffer holds one index byte per pixel and the colours go in
  // the separate map, three bytes per entry in red, green, blue order.
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = static_cast<png_uint_32>(p.palette.size());
  std::vector<std::uint8_t> map;
  for (const Rgb& e : p.palette) {
    map.push_back(Byte(e.r));
    map.push_back(Byte(e.g));
    map.push_back(Byte(e.b));
  }
  const bool ok = png_image_write_to_file(&image, path.c_str(), 0, p.index.data(), 0, map.data()) != 0;
  png_image_free(&image);
  return ok;
}

bool WriteGif(const std::string& path, const Indexed& p, int transparent) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (gif == nullptr) return false;
  // Closes the file on every return below, including the early ones.
  struct Close {
    GifFileType* p;
    ~Close() { EGifCloseFile(p, nullptr); }
  } close{gif};
  std::vector<GifColorType> colours;
  for (const Rgb& e : p.palette) colours.push_back({Byte(e.r), Byte(e.g), Byte(e.b)});
  // giflib accepts only a power of two as the number of colours and returns null otherwise. Target
  // meets this with 1 + 255 = 256.
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
  if (map == nullptr) return false;
  struct FreeMap {
    ColorMapObject* p;
    ~FreeMap() { GifFreeMapObject(p); }
  } freeMap{map};
  // Transparency needs the GIF89a format. The version is written along with the screen descriptor,
  // so it must be chosen before that.
  EGifSetGifVersion(gif, true);
  if (EGifPutScreenDesc(gif, p.width, p.height, 8, 0, map) == GIF_ERROR) return false;
  // Graphic control extension: no disposal, no delay, the given transparent index.
  GifByteType control[4] = {1, 0, 0, static_cast<GifByteType>(transparent)};
  // A graphic control extension applies to the image that follows it, so it has to precede the
  // image descriptor.
  if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_ERROR) return false;
  if (EGifPutImageDesc(gif, 0, 0, p.width, p.height, false, nullptr) == GIF_ERROR) return false;
  std::vector<GifPixelType> row(static_cast<std::size_t>(p.width));
  for (int y = 0; y < p.height; ++y) {
    const auto begin = p.index.begin() + static_cast<std::ptrdiff_t>(y) * p.width;
    // EGifPutLine takes a non-const row, so each line is copied out of the const picture first.
    std::copy(begin, begin + p.width, row.begin());
    if (EGifPutLine(gif, row.data(), p.width) == GIF_ERROR) return false;
  }
  return true;
}

void PutLe16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
// Low half first: 3780, or 0x0EC4, comes out as C4 0E 00 00.
void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  PutLe16(out, v & 0xFFFF);
  PutLe16(out, v >> 16);
}

// A 4-bit BMP (BITMAPINFOHEADER, 16-entry colour table, rows bottom-up, each padded
// to 4 bytes). The palette has at most 16 entries.
bool WriteBmp4(const std::string& path, const Indexed& p) {
  // Rounds the row's bits up to whole 32-bit units. Width 600 gives 2431 / 32 = 75 units, 300
  // bytes; width 601 would need 304.
  const std::uint32_t rowBytes = ((static_cast<std::uint32_t>(p.width) * 4 + 31) / 32) * 4;
  const std::uint32_t pixelBytes = rowBytes * static_cast<std::uint32_t>(p.height);
  // File header, info header and colour table: 118 bytes before the first pixel.
  const std::uint32_t offset = 14 + 40 + 16 * 4;
  std::vector<std::uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  PutLe32(out, offset + pixelBytes);
  PutLe32(out, 0);
  PutLe32(out, offset);
  PutLe32(out, 40);
  PutLe32(out, static_cast<std::uint32_t>(p.width));
  // A positive height declares bottom-up rows, so it must agree with the descending loop below.
  PutLe32(out, static_cast<std::uint32_t>(p.height));
  PutLe16(out, 1);
  PutLe16(out, 4);
  PutLe32(out, 0);  // gdi::kBiRgb
  PutLe32(out, pixelBytes);
  PutLe32(out, 3780);  // 96 dpi
  PutLe32(out, 3780);
  PutLe32(out, 16);
  PutLe32(out, 0);
  for (std::size_t i = 0; i < 16; ++i) {
    // Missing colours are filled with black, because the pixel offset and the colour count in the
    // header both assume 16 entries.
    const Rgb e = i < p.palette.size() ? p.palette[i] : Rgb{};
    out.push_back(Byte(e.b));
    out.push_back(Byte(e.g));
    out.push_back(Byte(e.r));
    out.push_back(0);
  }
  for (int y = p.height - 1; y >= 0; --y) {
    // Starts at zero because pixels are merged in with OR and the padding bytes are never written.
    std::vector<std::uint8_t> row(rowBytes, 0);
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t v =
          p.index[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)] & 0x0F;
      // The left pixel of each pair takes the high four bits: indices 3 and 10 make 0x3A.
      row[static_cast<std::size_t>(x / 2)] |= static_cast<std::uint8_t>(x % 2 == 0 ? v << 4 : v);
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  FilePtr file(std::fopen(path.c_str(), "wb"));
  return file && std::fwrite(out.data(), 1, out.size(), file.get()) == out.size();
}

// A TIFF of 8-bit samples (1 = grey, 3 = RGB), LZW with horizontal differencing.
bool WriteTiff(const std::string& path, const Canvas& c, int channels) {
  struct Close {
    void operator()(TIFF* t) const { TIFFClose(t); }
  };
  // TIFFClose, run by this pointer's deleter, also writes out pending data and the directory, so
  // the file is complete only once the function has returned.
  std::unique_ptr<TIFF, Close> tif(TIFFOpen(path.c_str(), "w"));
  if (!tif) return false;
  TIFF* t = tif.get();
  // TIFFSetField is variadic, so the casts spell out the type for each tag. All the tags must be
  // set before the first scanline is written.
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(c.Width()));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(c.Height()));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(channels));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(8));
  TIFFSetField(t, TIFFTAG_ORIENTATION, static_cast<std::uint16_t>(ORIENTATION_TOPLEFT));
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, static_cast<std::uint16_t>(PLANARCONFIG_CONTIG));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
               static_cast<std::uint16_t>(channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
  TIFFSetField(t, TIFFTAG_COMPRESSION, static_cast<std::uint16_t>(COMPRESSION_LZW));
  // Must follow the compression tag, since the predictor tag exists only once the LZW codec is
  // selected.
  TIFFSetField(t, TIFFTAG_PREDICTOR, static_cast<std::uint16_t>(PREDICTOR_HORIZONTAL));
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(16));
  std::vector<std::uint8_t> rows = Pack(c, channels);
  const std::size_t stride = static_cast<std::size_t>(c.Width()) * static_cast<std::size_t>(channels);
  for (int y = 0; y < c.Height(); ++y)
    if (TIFFWriteScanline(t, rows.data() + static_cast<std::size_t>(y) * stride, static_cast<std::uint32_t>(y), 0) < 0)
      return false;
  return true;
}

// ---- the pictures ----

// Translucent bubbles on a transparent ground.
Canvas Bubbles() {
  Canvas c(800, 600);
  c.EnableAlpha(0.0);
  Sequence seq;
  const Rgb colours[] = {{255, 94, 98}, {255, 196, 61}, {72, 199, 142}, {66, 165, 245}, {171, 71, 188}};
  for (int i = 0; i < 18; ++i) {
    // Radii run from 40 up to 130. The centre is then drawn between r and the picture's size minus
    // r, so only the soft rim can cross the border.
    const double r = 40 + 90 * seq.Next();
    c.Disc(r + (800 - 2 * r) * seq.Next(), r + (600 - 2 * r) * seq.Next(), r, colours[i % 5], 0.55, 3.0);
  }
  c.Disc(400, 300, 70, {255, 255, 255}, 0.9, 2.0);
  return c;
}

// Green hills under a morning sky with the sun.
Canvas Hills() {
  Canvas c(1024, 683);
  VerticalGradient(c, {90, 160, 235}, {255, 228, 190});
  c.Disc(760, 190, 70, {255, 244, 214}, 1.0, 2.0);
  // A faint halo over the sun: a quarter opacity out to 80 pixels, fading to nothing at 140.
  c.Disc(760, 190, 110, {255, 236, 170}, 0.25, 30.0);
  // Ridges go from far to near. Each one fills down to the bottom edge, so the nearer ones must be
  // painted later to cover it.
  c.Hills(400, 40, 140, 0.4, {120, 170, 110}, {70, 120, 80});
  c.Hills(470, 35, 95, 2.0, {80, 150, 80}, {40, 95, 50});
  c.Hills(560, 25, 70, 4.0, {60, 120, 60}, {25, 65, 35});
  return c;
}

// Ripples around a bright centre, tall format (written in grey).
Canvas Ripples() {
  Canvas c(640, 960);
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) {
      const double d = std::hypot(x - 320.0, y - 420.0);
      // A broad glow plus a cosine ripple, repeating about every 88 pixels and fading faster than
      // the glow. At the centre the sum is 200 + 40.
      const double v = 200.0 * std::exp(-d / 600.0) + 40.0 * std::cos(d / 14.0) * std::exp(-d / 300.0);
      c.At(x, y) = {v + 20, v + 20, v + 20};
    }
  return c;
}

// A night sky with stars and a crescent moon.
Canvas Night() {
  Canvas c(1200, 800);
  VerticalGradient(c, {8, 12, 40}, {40, 60, 120});
  Sequence seq;
  for (int i = 0; i < 260; ++i) {
    // Multiplying two random numbers favours small results, so most stars stay near 0.6 and few
    // approach 2.
    const double size = 0.6 + 1.4 * seq.Next() * seq.Next();
    c.Disc(1200 * seq.Next(), 650 * seq.Next(), size, {255, 250, 230}, 0.5 + 0.5 * seq.Next(), 0.8);
  }
  c.Disc(900, 200, 80, {250, 240, 200}, 1.0, 1.5);
  // Cuts the crescent by covering part of the moon with sky. The colour is the gradient's value at
  // this disc's centre: at y = 180 the ratio is 0.225, giving about (15, 23, 58). Changing the
  // gradient or moving the disc calls for a new colour.
  c.Disc(935, 180, 74, {15, 23, 58}, 1.0, 1.5);
  c.Hills(690, 18, 120, 1.0, {14, 18, 30}, {5, 6, 12});
  return c;
}

// A sunset over water: warm sky, the sun on the horizon, its stripes on the water.
Canvas Dusk() {
  Canvas c(800, 800);
  VerticalGradient(c, {58, 40, 110}, {255, 140, 80});
  c.Disc(400, 470, 90, {255, 220, 120}, 1.0, 2.0);
  // The water replaces every pixel from the sun's centre row down, which leaves only the upper
  // half of the sun showing.
  for (int y = 470; y < 800; ++y) {
    const double depth = (y - 470) / 330.0;
    for (int x = 0; x < 800; ++x) {
      Rgb water = Mix({200, 90, 80}, {30, 25, 70}, depth);
      // Negative sine values are cut to zero, leaving plain water between the stripes. The bell
      // curve across x widens from 90 at the horizon to almost 210 at the bottom, so the
      // reflection spreads towards the viewer.
      const double shimmer = std::max(0.0, std::sin(y * 0.9 + std::sin(x * 0.05) * 2.0)) *
                             std::exp(-std::pow((x - 400.0) / (90.0 + 120.0 * depth), 2.0));
      c.At(x, y) = Mix(water, {255, 214, 130}, shimmer * (1.0 - 0.6 * depth));
    }
  }
  return c;
}

// A diagonal colour field with rows of rings.
Canvas Rings() {
  Canvas c(900, 600);
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x)
      c.At(x, y) = Mix(Mix({255, 120, 120}, {120, 120, 255}, x / 899.0), {120, 230, 160}, y / 599.0 * 0.7);
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 5; ++col) {
      const double cx = 110 + col * 170.0, cy = 120 + row * 180.0;
      // The white disc goes first; the smaller coloured one on top leaves a white ring about 20
      // pixels wide.
      c.Disc(cx, cy, 64, {255, 255, 255}, 0.85);
      c.Disc(cx, cy, 44, Mix({250, 80, 60}, {60, 90, 250}, (col + row) / 6.0), 1.0);
    }
  return c;
}

// Layered mountains in ink-wash greys (written in grey).
Canvas Mountains() {
  Canvas c(800, 533);
  VerticalGradient(c, {236, 232, 222}, {210, 206, 196});
  // The reddish sun survives only as a tone in the grey file: its colour packs to about 114 at
  // full opacity.
  c.Disc(610, 120, 36, {200, 80, 60}, 0.9, 1.5);
  c.Hills(210, 70, 90, 0.2, {170, 170, 165}, {200, 200, 195});
  c.Hills(300, 60, 70, 1.7, {120, 122, 118}, {170, 172, 168});
  c.Hills(390, 45, 55, 3.1, {70, 72, 70}, {120, 122, 120});
  c.Hills(470, 20, 40, 5.0, {35, 36, 35}, {60, 60, 60});
  return c;
}

// A plasma of interfering waves, 256 colours.
Indexed Plasma() {
  Indexed p{480, 480, {}, Ramp(256, {{20, 10, 60}, {200, 40, 120}, {255, 180, 60}, {250, 250, 210}})};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const double v = std::sin(x / 23.0) + std::sin(y / 17.0) + std::sin((x + y) / 31.0) +
                       std::sin(std::hypot(x - 240.0, y - 240.0) / 19.0);
      // Four sines sum to -4..4, which is mapped onto the whole palette: v = 0 gives 127.5,
      // rounded to index 128.
      p.index.push_back(static_cast<std::uint8_t>(std::lround((v + 4.0) / 8.0 * 255.0)));
    }
  return p;
}

// Concentric rings of 255 colours inside a rounded frame; index 0 (outside) is transparent.
Indexed Target() {
  Indexed p{640, 480, {}, {}};
  // Takes index 0 for the outside, which moves the ramp's colours to 1..255.
  p.palette.push_back({0, 0, 0});
  const std::vector<Rgb> ramp = Ramp(255, {{30, 140, 200}, {120, 220, 180}, {250, 240, 150}, {240, 110, 90}});
  p.palette.insert(p.palette.end(), ramp.begin(), ramp.end());
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      // Distance beyond an inner rectangle of half-size 240 by 160. Accepting up to 60 pixels more
      // gives a frame of half-size 300 by 220 with corners of radius 60. The centre 319.5, 239.5
      // lies between the middle pixels, which keeps the shape symmetric.
      const double dx = std::max(0.0, std::abs(x - 319.5) - 240.0), dy = std::max(0.0, std::abs(y - 239.5) - 160.0);
      if (std::hypot(dx, dy) > 60.0) {
        p.index.push_back(0);
        continue;
      }
      const double d = std::hypot(x - 319.5, y - 239.5);
      // The sine term spans 0..254, so the added 1 keeps ring pixels off the transparent index.
      // The d * d part slows the phase with distance, making the outer rings wider.
      p.index.push_back(
          static_cast<std::uint8_t>(1 + std::lround(127.0 + 127.0 * std::sin(d / 9.0 - d * d / 40000.0))));
    }
  return p;
}

// A tiling of diamonds in 16 flat colours.
Indexed Tiles() {
  Indexed p{600, 450, {}, Ramp(16, {{40, 44, 52}, {80, 140, 200}, {240, 200, 100}, {230, 90, 80}})};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      // x - y goes down to -449; adding 1000, a multiple of 50, keeps the division and the
      // remainder below from meeting negative numbers without shifting the grid.
      const int u = (x + y) / 50, v = (x - y + 1000) / 50;
      // Gives 0..12, clear of the 15 used for the lines. Stepping to an adjoining diamond changes
      // the sum by 7 or 3, neither a multiple of 13, so neighbours across a line differ in colour.
      const int cell = (u * 7 + v * 3) % 13;
      const bool edge = (x + y) % 50 < 3 || (x - y + 1000) % 50 < 3;
      p.index.push_back(static_cast<std::uint8_t>(edge ? 15 : cell));
    }
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  // The folder must already exist; nothing here creates it.
  const std::string dir = std::string(argv[1]) + "/";
  bool ok = true;
  // &= evaluates its right side even when `ok` is already false, so one failed write does not keep
  // the remaining pictures from being made.
  ok &= WritePngRgba(dir + "a.png", Bubbles());
  ok &= WriteJpeg(dir + "b.jpg", Hills(), false, false);
  ok &= WriteJpeg(dir + "c.jpe", Ripples(), true, false);
  ok &= WritePngIndexed(dir + "m.png", Plasma());
  // The 0 must match the index that Target reserves for the outside.
  ok &= WriteGif(dir + "aa.gif", Target(), 0);
  ok &= WriteBmp4(dir + "img9.bmp", Tiles());
  ok &= WriteJpeg(dir + "sky.jpeg", Night(), false, false);
  ok &= WriteJpeg(dir + "dusk.jfif", Dusk(), false, true);
  ok &= WriteTiff(dir + "img10.tif", Rings(), 3);
  ok &= WriteTiff(dir + "\xE5\xB1\xB1\xE6\xB0\xB4.tiff", Mountains(), 1);
  if (!ok) std::fprintf(stderr, "make_samples: a picture could not be written\n");
  return ok ? 0 : 1;
}
