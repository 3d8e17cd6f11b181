#pragma once

namespace imaging {

// Gives libheif, for the whole process, an HEVC decoder of the program's own over libde265
// that runs libde265's worker threads (CodecWorkerThreads() of them, fewer while libheif
// decodes tiles side by side): libheif's own libde265 decoder starts one, so a
// picture's rows are decoded one after another. The
// pixels are libde265's, handed to libheif as libheif's own decoder hands them. It takes
// precedence over libheif's decoders for HEVC. Safe to call from any thread, any number of
// times.
void UseThreadedHevcDecoder();

// The name libheif knows the decoder by (heif_decoding_options::decoder_id).
inline constexpr const char* kThreadedHevcDecoderId = "velmora-libde265";

}  // namespace imaging
