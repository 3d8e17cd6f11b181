/*
 * Reads a picture's upright size or decodes the picture into a CDibImage, turning any exception
 * into an ordinary failure result; one object without state serves every caller.
 */
#include "slots/SlotDecoder.h"

#include <memory>

#include "platform/imaging/Decoder.h"
#include "platform/imaging/FileBytes.h"
#include "slots/DibImage.h"

namespace {

class CFileDecoder final : public ISlotDecoder {
 public:
  bool ReadUprightSize(const std::string& path, PictureSize& size) const override {
    // A decoder that throws counts as a file that does not open, so that nothing is
    // thrown across the model.
    try {
      // c_str() ends at the first NUL, so a path like "a\0b" would open "a" instead.
      if (path.empty() || path.find('\0') != std::string::npos) return false;
      imaging::FileBytes file;
      if (!file.Read(path.c_str())) return false;
      const std::unique_ptr<imaging::Decoder> decoder = imaging::OpenDecoder(file.Bytes());
      if (!decoder || !imaging::WithinLimits(decoder->Info())) return false;
      // Set only on success: after false the caller's size is unchanged.
      size = {imaging::UprightWidth(decoder->Info()), imaging::UprightHeight(decoder->Info())};
      return true;
    } catch (...) {
      return false;
    }
  }

  imaging::DecodeResult DecodePicture(CDibImage& image, const std::string& path, PictureSize fitView) const override {
    try {
      // A negative return whose result still says shown must not reach the caller as a picture.
      if (image.LoadFromFile(path, fitView) < 0 && image.LastDecodeResult().Shown()) {
        return imaging::DecodeResult::Failed(imaging::Refusal::kOutOfMemory);
      }
      return image.LastDecodeResult();
    } catch (...) {
      return imaging::DecodeResult::Failed(imaging::Refusal::kOutOfMemory);
    }
  }
};

}  // namespace

const ISlotDecoder& FileDecoder() {
  // Built once, on the first call, even when several threads make it together.
  static const CFileDecoder decoder;
  return decoder;
}
