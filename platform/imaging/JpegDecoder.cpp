#include "platform/imaging/Decoder.h"

namespace imaging {

// Placeholder until the Jpeg decoder lands: knows no file.
const DecoderEntry kJpegDecoder = {"Jpeg", [](std::span<const std::uint8_t>) { return false; },
                                 [](std::span<const std::uint8_t>) -> std::unique_ptr<Decoder> { return nullptr; }};

}  // namespace imaging
