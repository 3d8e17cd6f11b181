#include "platform/imaging/Decoder.h"

namespace imaging {

// Placeholder until the Gif decoder lands: knows no file.
const DecoderEntry kGifDecoder = {"Gif", [](std::span<const std::uint8_t>) { return false; },
                                 [](std::span<const std::uint8_t>) -> std::unique_ptr<Decoder> { return nullptr; }};

}  // namespace imaging
