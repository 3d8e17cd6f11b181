#pragma once

#include <string>

#include "platform/imaging/Decoder.h"
#include "slots/DibFit.h"

class CDibImage;

// How a slot gets what it shows from its file: the size of the picture from the file's
// header, and the picture itself. The strip's loader calls both on its own threads, for
// several slots at once, so an implementation is safe to call from any thread and keeps
// no state of one call for another. Neither call throws.
//
// The program's own is FileDecoder(); a stand-in (a test's, or a decode in another
// process) gives the same answers for the same file.
class ISlotDecoder {
 public:
  // The upright size of the picture in the file at `path` (its orientation applied,
  // before any fitting), from its header alone. False when the file cannot be read, is no
  // picture a decoder knows, or is beyond the decoders' limits: a file that will not
  // decode either.
  virtual bool ReadUprightSize(const std::string& path, PictureSize& size) const = 0;

  // Decodes the file at `path` into `image` (a new picture) for the fit view `fitView`
  // (see FittedSize). The result says what happened: a picture is shown (its rows complete,
  // or those that arrived) when DecodeResult::Shown() holds, and it is then
  // FittedSize(upright size, fitView) pixels; a cancelled decode (the calling thread's
  // CancelScope no longer wanted it) is no failure of the file.
  virtual imaging::DecodeResult DecodePicture(CDibImage& image, const std::string& path, PictureSize fitView) const = 0;

 protected:
  ~ISlotDecoder() = default;
};

// The decoder of this process: the file's bytes through the imaging layer's decoders.
const ISlotDecoder& FileDecoder();
