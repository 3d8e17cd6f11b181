// Helper of the colour smoke test, on an X server and with Little CMS:
//
//   icc_root set PROFILE              puts the file's bytes on the root window of screen 0 as
//                                     _ICC_PROFILE (8-bit CARDINAL items), as colour daemons do;
//                                     xprop -set cuts a list at 64 items, so the test has this
//   icc_root adobe OUT                writes an Adobe RGB (1998) profile made by Little CMS
//   icc_root expect PROFILE R G B     prints "R G B": sRGB (R, G, B) converted into PROFILE by
//                                     Little CMS (relative colorimetric, black point compensation)
//   icc_root picture OUT W H R G B    writes a W x H 24-bit BMP of one colour (untagged: sRGB)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <lcms2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool WriteAll(const char* path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

int Set(const char* path) {
  const Bytes profile = ReadAll(path);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr || profile.empty()) {
    std::fprintf(stderr, "icc_root: no display or no profile\n");
    return 1;
  }
  const Atom atom = XInternAtom(display, "_ICC_PROFILE", False);
  XChangeProperty(display, RootWindow(display, 0), atom, XA_CARDINAL, 8, PropModeReplace, profile.data(),
                  static_cast<int>(profile.size()));
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}

int Adobe(const char* out) {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 563.0 / 256.0);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  cmsFreeToneCurve(curve);
  return WriteAll(out, bytes) ? 0 : 1;
}

int Expect(const char* path, const char* const* rgb) {
  const Bytes bytes = ReadAll(path);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE display = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, display, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_BLACKPOINTCOMPENSATION);
  if (t == nullptr) {
    return 1;
  }
  const unsigned char in[3] = {static_cast<unsigned char>(std::atoi(rgb[0])),
                               static_cast<unsigned char>(std::atoi(rgb[1])),
                               static_cast<unsigned char>(std::atoi(rgb[2]))};
  unsigned char out[3] = {};
  cmsDoTransform(t, in, out, 1);
  std::printf("%d %d %d\n", out[0], out[1], out[2]);
  cmsDeleteTransform(t);
  cmsCloseProfile(display);
  cmsCloseProfile(srgb);
  return 0;
}

void Le(Bytes& out, unsigned v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

int Picture(const char* out, int width, int height, const char* const* rgb) {
  const unsigned row = (static_cast<unsigned>(width) * 3 + 3) / 4 * 4;
  Bytes file = {'B', 'M'};
  Le(file, 54 + row * static_cast<unsigned>(height), 4);
  Le(file, 0, 4);
  Le(file, 54, 4);
  Le(file, 40, 4);
  Le(file, static_cast<unsigned>(width), 4);
  Le(file, static_cast<unsigned>(height), 4);
  Le(file, 1, 2);
  Le(file, 24, 2);
  for (int i = 0; i < 6; ++i) Le(file, 0, 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      file.push_back(static_cast<unsigned char>(std::atoi(rgb[2])));
      file.push_back(static_cast<unsigned char>(std::atoi(rgb[1])));
      file.push_back(static_cast<unsigned char>(std::atoi(rgb[0])));
    }
    for (unsigned pad = static_cast<unsigned>(width) * 3; pad < row; ++pad) file.push_back(0);
  }
  return WriteAll(out, file) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "set") == 0) return Set(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "adobe") == 0) return Adobe(argv[2]);
  if (argc == 6 && std::strcmp(argv[1], "expect") == 0) return Expect(argv[2], argv + 3);
  if (argc == 8 && std::strcmp(argv[1], "picture") == 0) {
    return Picture(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv + 5);
  }
  std::fprintf(stderr, "usage: icc_root set PROFILE | adobe OUT | expect PROFILE R G B | picture OUT W H R G B\n");
  return 2;
}
