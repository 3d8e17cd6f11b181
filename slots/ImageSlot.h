#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "slots/DibImage.h"
#include "slots/SlotDecoder.h"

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
  std::atomic<std::int64_t> m_nHeldBytes{0};     // bytes of decoded pictures held now
  std::atomic<std::int64_t> m_nHeldPictures{0};  // decoded pictures held now
  std::atomic<std::int64_t> m_nDecodes{0};       // decodes of a file begun, on any thread
  std::atomic<std::int64_t> m_nHeaderReads{0};   // reads of a file's header for its size begun
  // Of those, the ones begun on a thread that is not one of the loader's (see
  // LoaderThreadScope). The window thread never asks for a decode: on it, any is a fault.
  std::atomic<std::int64_t> m_nWindowDecodes{0};
};

// Marks the calling thread as one of the loader's for as long as it lives: decodes it
// begins are not counted as window decodes.
class LoaderThreadScope {
 public:
  LoaderThreadScope();
  ~LoaderThreadScope();
  LoaderThreadScope(const LoaderThreadScope&) = delete;
  LoaderThreadScope& operator=(const LoaderThreadScope&) = delete;
};

// One piece of the loader's work on a slot, in three steps, so that no lock is held while
// a file is read or decoded: CImageSlot::BeginWork takes under the slot's lock what the
// work needs, RunWork does it touching nothing of the slot (the slot may even be gone
// meanwhile), and CImageSlot::FinishWork publishes the result under the slot's lock if the
// slot still wants it. The work owns everything it uses.
struct SlotWork {
  enum class Kind {
    kSize,     // the picture's size from the file's header
    kPicture,  // the picture, for a slot that has none
    kRefresh,  // the picture again, for the display and fit view asked now (old one kept till then)
  };
  Kind kind = Kind::kPicture;
  std::string path;      // m_strPath the work is for
  std::string openPath;  // the path opened
  PictureSize fitView;
  std::uint64_t epoch = 0;       // the slot's epoch when begun: a later free or new path drops the result
  std::uint64_t generation = 0;  // the display's generation the picture is made for
  std::unique_ptr<CDibImage> image;
  const ISlotDecoder* decoder = nullptr;
  PictureSize size;         // kSize: the upright size read
  bool bDone = false;       // RunWork succeeded: a size read, a picture shown
  bool bCancelled = false;  // the decode was given up (no failure of the file)
};

// The middle step: reads the header or decodes the picture, on the calling thread.
void RunWork(SlotWork& work);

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
  //
  // `decoder`, when given, reads and decodes the slot's file (FileDecoder without it); it
  // must outlive the slot and any work begun on it.
  explicit CImageSlot(SlotCounters* counters = nullptr, const colour::DisplayChoice* display = nullptr,
                      const std::atomic<PictureSize>* fitView = nullptr, const ISlotDecoder* decoder = nullptr);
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
  // (an empty path included) the slot is Empty, keeps its caption and m_bLoadFailed is
  // set. The decode runs without m_lock, into a picture of its own that is published
  // under the lock at its end: a free, an Unload or a new path meanwhile drops it, and
  // so does the calling thread's imaging::CancelScope turning (no failure of the file:
  // the slot then keeps its path and rectangle, without a picture). False then too.
  bool Load(std::string path);

  // One request for the slot's picture: when it is missing or stale (HoldsStalePicture)
  // and no decode of it is running, loads it from a copy of m_strPath. A request made
  // while another thread decodes the slot returns at once; that decode publishes its
  // outcome. True when the slot holds a picture afterwards.
  bool LoadIfMissing();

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

  // The loader's steps (see SlotWork). BeginWork readies `work` of `kind`: false when
  // there is nothing to do (for kSize: the size is known, or follows from the file's
  // size known before for a new fit view, which is then applied at once; for kRefresh:
  // no picture). A kPicture work frees the picture held first, as Load does. FinishWork
  // publishes a size (or a failed slot, for a header that cannot be read) or a picture,
  // unless the slot's epoch moved on or the calling thread's CancelScope no longer wants
  // it: then the result is dropped unseen. True when it published a size or a picture.
  bool BeginWork(SlotWork::Kind kind, SlotWork& work);
  bool FinishWork(SlotWork& work);

  // True when the loader is to read the file's header: the slot has no picture and no
  // size for the fit view asked now, and has not failed. Reads atomics only.
  bool NeedsSize() const;

  // True while a decode of this slot's picture runs (begun and not finished).
  bool DecodeInProgress() const { return m_nDecoding.load() > 0; }

  // The name the frame writes over the slot when it is current (the lower-cased path).
  // Set by AcceptPath, emptied by Unload; a failed Load keeps it, so that a file that
  // does not decode is still named. Under m_lock.
  const std::string& Caption() const { return m_strCaption; }

  // Frees the picture under m_lock and empties the path, the caption and the rectangle.
  void Unload();

  // Frees the picture under m_lock, leaving path and rectangle as they are.
  void FreeImage();

  // m_rect moved by (dx, dy).
  SlotRect GetDrawRect(std::int32_t dx, std::int32_t dy) const;

  // Draws the picture at (x, y) of `dc`, if the slot holds one, and its caption if bCurrent,
  // over the place the picture takes (slots/SlotDraw.cpp). Decodes nothing: a picture not
  // there yet is drawn once the loader delivers it.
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
  PictureSize FitView() const;
  // BeginWork for a picture of `path` (Load's rule for the path opened).
  bool BeginPicture(std::string path, SlotWork& work);
  // The failed slot: Empty, with its caption kept and m_bLoadFailed set.
  void MarkFailed();
  // The rectangle of a picture of `size` pixels: (0, 0, cx + kSlotMargin, cy + kSlotMargin).
  void SetPictureRect(PictureSize size);

  // A new picture for this slot's display; `generation` receives the display's generation.
  CDibImage* NewPicture(std::uint64_t& generation) const;

  SlotCounters* m_pCounters;                   // not owned; may be null
  const ISlotDecoder* m_pDecoder;              // not owned; never null
  const colour::DisplayChoice* m_pDisplay;     // not owned; may be null
  const std::atomic<PictureSize>* m_pFitView;  // not owned; may be null
  // The upright size of the file and the fit view of the picture held; written under
  // m_lock when a decode succeeds, read without it by HoldsStalePicture.
  std::atomic<PictureSize> m_sizeFile{};
  std::atomic<PictureSize> m_fitDecoded{};
  std::int64_t m_nImageBytes = 0;  // bytes counted for m_pImage; under m_lock
  std::string m_strCaption;        // under m_lock
  // Moves on (under m_lock) whenever the picture is freed or the path changes: work begun
  // before publishes nothing.
  std::uint64_t m_nEpoch = 0;
  std::atomic<std::int32_t> m_nDecoding{0};  // decodes begun and not finished
  // The rectangle holds the picture's size for the fit view m_fitSized (from the header
  // or a decode); written under m_lock.
  std::atomic<bool> m_bSized{false};
  std::atomic<PictureSize> m_fitSized{};
};
