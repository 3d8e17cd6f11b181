#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "slots/DibImage.h"

namespace gdi {
class CDC;
}

// A rectangle of signed 32-bit values, as a plain value.
struct SlotRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  bool operator==(const SlotRect&) const = default;
};

// A slot's layout rectangle. The window thread reads it without the slot's lock
// while the loader thread may be writing it, so each of the four values is an
// atomic: a reader sees, value by value, either the old or the new one. No
// ordering with other memory is implied; readers accept a rectangle that changes
// between two reads.
struct AtomicSlotRect {
  std::atomic<std::int32_t> left{0};
  std::atomic<std::int32_t> top{0};
  std::atomic<std::int32_t> right{0};
  std::atomic<std::int32_t> bottom{0};

  SlotRect Get() const;
  void Set(const SlotRect& rect);
};

// Figures a strip keeps about the pictures of its slots. The slots update them, from
// any thread; readers (the strip, tests, benchmarks) only read them.
struct SlotCounters {
  std::atomic<std::int64_t> m_nHeldBytes{0};      // bytes of decoded pictures held now
  std::atomic<std::int64_t> m_nDecodes{0};        // decodes of a file begun, on any thread
  std::atomic<std::int64_t> m_nWindowDecodes{0};  // of those, the ones drawing or a jump asked for
};

// One picture file of the strip: its path, its layout rectangle, its decoded
// picture (or none) and the lock that keeps the window thread and the loader
// thread apart while the picture is created, decoded, drawn or freed.
//
// Paths are byte strings. m_strPath is the accepted path with the ASCII letters
// A-Z lower-cased (used for sorting and the caption); m_strOpenPath keeps the path
// exactly as given, which is the one opened, since names on this platform are
// case-sensitive. Both are read and written only under m_lock once the loader may
// see the slot.
class CImageSlot {
 public:
  // `counters`, when given, are kept up to date by this slot: the bytes of each
  // picture it decodes are added to the held bytes and subtracted when the picture is
  // freed, and every decode it begins is counted. They must outlive the slot.
  // `display`, when given, is the display the slot's pictures are decoded for (sRGB
  // without it); it must outlive the slot.
  //
  // `fitView`, when given, is the fit view each decode of this slot reads at its start
  // (see FittedSize; {0, 0}: pictures 1:1); its owner may change it at any time and must
  // let it outlive the slot.
  explicit CImageSlot(SlotCounters* counters = nullptr, const colour::DisplayChoice* display = nullptr,
                      const std::atomic<PictureSize>* fitView = nullptr);
  ~CImageSlot();
  CImageSlot(const CImageSlot&) = delete;
  CImageSlot& operator=(const CImageSlot&) = delete;

  // Frees any picture and path, then keeps `path` if its extension is one of the
  // picture extensions; the rectangle becomes (0, 0, cx, cy). False (and the slot
  // Empty) for any other extension.
  bool AcceptPath(std::string path, std::int32_t cx, std::int32_t cy);

  // Frees any picture, then decodes the file named by `path`. Callers pass a copy
  // of m_strPath; that lower-cased form opens the file by the path as given to
  // AcceptPath. Any other path is opened as it stands. On success the slot keeps
  // `path` and its rectangle becomes the picture's size plus 10 each way; on failure
  // (an empty path included) the slot is Empty and m_bLoadFailed is set. A decode
  // given up because the calling thread no longer wants it (imaging::CancelScope) is
  // no failure of the file: the slot then keeps its path and rectangle, without a
  // picture. Holds m_lock throughout.
  bool Load(std::string path);

  // One request for the slot's picture: under m_lock, tests for a missing picture
  // and, if it is missing or stale (HoldsStalePicture), loads it from a copy of
  // m_strPath. A request made while another thread is decoding the slot waits for that
  // decode and sees its outcome. True when the slot holds a picture afterwards.
  bool LoadIfMissing();

  // LoadIfMissing for the window thread, which needs the picture now to draw it: a
  // decode it begins is also counted as a window decode. A stale picture (see
  // HoldsStalePicture) counts as present here: it is drawn as it is until the loader
  // has decoded it again, so that a change of the fit view decodes nothing on the
  // window thread. It builds no colour conversion (colour::NoBuildScope): a picture
  // whose conversion is not built yet shows its stored values until the loader decodes
  // it again.
  bool LoadOnWindowThread();

  // LoadOnWindowThread for a jump to this slot, which needs its size for the fit view
  // asked now: a stale picture is decoded again as well.
  bool LoadForJump();

  // True when the slot holds a picture decoded for a fit view that gives it another
  // size than the fit view asked now does: the loader decodes it again. Read without
  // the lock; a decode in progress may change it at any moment.
  bool HoldsStalePicture() const;

  // True when the slot holds a picture that was not decoded for the display of
  // `generation` (colour::DisplayChoice): an earlier display, or a conversion left
  // pending. Reads atomics only; for the loader's choice.
  bool NeedsColourRefresh(std::uint64_t generation) const;

  // For the loader: decodes the picture again for the current display and fit view
  // (a picture that NeedsColourRefresh or HoldsStalePicture), without holding m_lock
  // during the decode, and puts the new picture in place of the old one if the slot
  // still holds the same path and a picture. Until then the old picture is drawn. A
  // decode given up (imaging::CancelScope) leaves everything as it was; one that fails
  // keeps the old picture and marks it done, so that it is not tried over and over.
  void RefreshPicture();

  // Frees the picture under m_lock and empties the path and the rectangle.
  void Unload();

  // Frees the picture under m_lock, leaving path and rectangle as they are.
  void FreeImage();

  // m_rect moved by (dx, dy).
  SlotRect GetDrawRect(std::int32_t dx, std::int32_t dy) const;

  // Draws the picture at (x, y) of `dc`, decoding it first if missing; with its caption if bCurrent
  // (slots/SlotDraw.cpp).
  void DrawSlot(gdi::CDC& dc, std::int32_t x, std::int32_t y, bool bCurrent);

  AtomicSlotRect m_rect;
  std::atomic<CDibImage*> m_pImage{nullptr};  // owned; written only under m_lock
  std::string m_strPath;
  std::recursive_mutex m_lock;
  std::string m_strOpenPath;
  // Set when the last Load failed; cleared when the slot's path changes (AcceptPath,
  // or a Load that succeeds). The loader leaves such a slot alone.
  std::atomic<bool> m_bLoadFailed{false};
  // The display generation the picture was decoded for; 0 while there is none, or its
  // conversion is pending. Written under m_lock.
  std::atomic<std::uint64_t> m_nColourFor{0};

 private:
  // A request: decodes when the picture is missing, or when `bRefit` and it is stale.
  bool LoadCounted(std::atomic<std::int64_t>* requests, bool bRefit);
  PictureSize FitView() const;

  // A new picture for this slot's display; `generation` receives the display's generation.
  CDibImage* NewPicture(std::uint64_t& generation) const;

  SlotCounters* m_pCounters;                   // not owned; may be null
  const colour::DisplayChoice* m_pDisplay;     // not owned; may be null
  const std::atomic<PictureSize>* m_pFitView;  // not owned; may be null
  // The upright size of the file and the fit view of the picture held; written under
  // m_lock when a decode succeeds, read without it by HoldsStalePicture.
  std::atomic<PictureSize> m_sizeFile{};
  std::atomic<PictureSize> m_fitDecoded{};
  std::int64_t m_nImageBytes = 0;  // bytes counted for m_pImage; under m_lock
};
