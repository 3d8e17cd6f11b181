#pragma once

namespace imaging {

// Gives libheif, for the whole process, an AV1 decoder of the program's own over dav1d that
// runs on CodecWorkerThreads() threads: libheif 1.15's own dav1d decoder lets dav1d start a
// thread for every core, and has no setting to change that. It takes precedence over
// libheif's decoders for AV1. Safe to call from any thread, any number of times.
void UseCappedAv1Decoder();

}  // namespace imaging
