#include "slots/ImageSlot.h"

#include <memory>
#include <new>
#include <utility>

#include "platform/Wrap32.h"
#include "platform/imaging/Cancel.h"
#include "platform/imaging/Decoder.h"

namespace {

// Paths are held as UTF-8 (or whatever bytes the file system gave): only the ASCII
// letters change, so the byte length never does and other bytes survive as they are.
std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Bytes of pixel memory a decoded picture holds.
std::int64_t PictureBytes(const CDibImage& image) {
  const std::int64_t rowStep = image.m_nRowStep < 0 ? -std::int64_t{image.m_nRowStep} : image.m_nRowStep;
  return rowStep * image.m_cy;
}

thread_local bool tLoaderThread = false;

}  // namespace

SlotRect AtomicSlotRect::Get() const {
  return {left.load(std::memory_order_relaxed), top.load(std::memory_order_relaxed),
          right.load(std::memory_order_relaxed), bottom.load(std::memory_order_relaxed)};
}

void AtomicSlotRect::Set(const SlotRect& rect) {
  left.store(rect.left, std::memory_order_relaxed);
  top.store(rect.top, std::memory_order_relaxed);
  right.store(rect.right, std::memory_order_relaxed);
  bottom.store(rect.bottom, std::memory_order_relaxed);
}

LoaderThreadScope::LoaderThreadScope() {
  tLoaderThread = true;
}

LoaderThreadScope::~LoaderThreadScope() {
  tLoaderThread = false;
}

void RunWork(SlotWork& work) {
  if (work.kind == SlotWork::Kind::kSize) {
    work.bDone = work.decoder->ReadUprightSize(work.openPath, work.size);
  } else {
    const imaging::DecodeResult result = work.image != nullptr
                                             ? work.decoder->DecodePicture(*work.image, work.openPath, work.fitView)
                                             : imaging::DecodeResult::Failed(imaging::Refusal::kOutOfMemory);
    work.bDone = result.Shown();
    work.bCancelled = result.kind == imaging::DecodeKind::kCancelled;
  }
}

CImageSlot::CImageSlot(SlotCounters* counters, const colour::DisplayChoice* display,
                       const std::atomic<PictureSize>* fitView, const ISlotDecoder* decoder)
    : m_pCounters(counters),
      m_pDecoder(decoder != nullptr ? decoder : &FileDecoder()),
      m_pDisplay(display),
      m_pFitView(fitView) {}

CDibImage* CImageSlot::NewPicture(std::uint64_t& generation) const {
  // The generation is read before the display: a change in between makes the picture
  // look older than it is, and it is decoded once more, never the other way round.
  generation = m_pDisplay != nullptr ? m_pDisplay->Generation() : 1;
  auto* image = new (std::nothrow) CDibImage();
  if (image != nullptr && m_pDisplay != nullptr) {
    image->SetDisplay(m_pDisplay->Get());
  }
  return image;
}

bool CImageSlot::NeedsColourRefresh(std::uint64_t generation) const {
  return m_pImage.load() != nullptr && m_nColourFor.load() != generation;
}

bool CImageSlot::NeedsSize() const {
  if (m_bLoadFailed.load() || m_pImage.load() != nullptr) return false;
  if (!m_bSized.load()) return true;
  const PictureSize file = m_sizeFile.load();
  return FittedSize(file, m_fitSized.load()) != FittedSize(file, FitView());
}

void CImageSlot::SetPictureRect(PictureSize size) {
  m_rect.Set({0, 0, Wrap32(std::int64_t{size.cx} + kSlotMargin), Wrap32(std::int64_t{size.cy} + kSlotMargin)});
}

void CImageSlot::MarkFailed() {
  std::string caption = std::move(m_strCaption);
  Unload();
  m_strCaption = std::move(caption);
  m_bLoadFailed.store(true);
}

bool CImageSlot::BeginWork(SlotWork::Kind kind, SlotWork& work) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (kind == SlotWork::Kind::kPicture) return BeginPicture(m_strPath, work);
  if (m_strPath.empty()) return false;
  if (kind == SlotWork::Kind::kSize) {
    if (!NeedsSize()) return false;
    const PictureSize file = m_sizeFile.load();
    if (m_bSized.load() && file.cx > 0) {
      // Only the fit view changed: the size follows from the file's, read before.
      const PictureSize fitView = FitView();
      SetPictureRect(FittedSize(file, fitView));
      m_fitSized.store(fitView);
      return false;
    }
  } else if (m_pImage.load() == nullptr) {
    return false;
  }
  work.kind = kind;
  work.path = m_strPath;
  work.openPath = m_strOpenPath;
  work.fitView = FitView();
  work.epoch = m_nEpoch;
  work.decoder = m_pDecoder;
  if (kind == SlotWork::Kind::kSize && m_pCounters != nullptr) m_pCounters->m_nHeaderReads.fetch_add(1);
  if (kind == SlotWork::Kind::kRefresh) {
    work.image.reset(NewPicture(work.generation));
    if (!work.image) return false;
    m_nDecoding.fetch_add(1);
    if (m_pCounters != nullptr) {
      m_pCounters->m_nDecodes.fetch_add(1);
      if (!tLoaderThread) m_pCounters->m_nWindowDecodes.fetch_add(1);
    }
  }
  return true;
}

bool CImageSlot::BeginPicture(std::string path, SlotWork& work) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  work.kind = SlotWork::Kind::kPicture;
  work.openPath = (!path.empty() && path == m_strPath) ? m_strOpenPath : path;
  FreeImage();
  if (path.empty()) {
    MarkFailed();
    return false;
  }
  work.image.reset(NewPicture(work.generation));
  if (!work.image) {
    MarkFailed();
    return false;
  }
  work.path = std::move(path);
  work.fitView = FitView();
  work.epoch = m_nEpoch;
  work.decoder = m_pDecoder;
  m_nDecoding.fetch_add(1);
  if (m_pCounters != nullptr) {
    m_pCounters->m_nDecodes.fetch_add(1);
    if (!tLoaderThread) m_pCounters->m_nWindowDecodes.fetch_add(1);
  }
  return true;
}

bool CImageSlot::FinishWork(SlotWork& work) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (work.kind != SlotWork::Kind::kSize) m_nDecoding.fetch_sub(1);
  // Freed, emptied or given a new path meanwhile, given up by its decoder, or no longer
  // wanted by the thread that ran it (a decode the library could not cut short ends
  // here): dropped unseen, and the slot keeps its path to be decoded when wanted again.
  if (work.epoch != m_nEpoch || work.bCancelled || imaging::DecodeCancelled()) return false;
  switch (work.kind) {
    case SlotWork::Kind::kSize:
      if (!work.bDone) {
        MarkFailed();
        return false;
      }
      m_sizeFile.store(work.size);
      if (m_pImage.load() == nullptr) {
        const PictureSize fitView = FitView();
        SetPictureRect(FittedSize(work.size, fitView));
        m_fitSized.store(fitView);
        m_bSized.store(true);
      }
      return true;
    case SlotWork::Kind::kRefresh:
      if (m_pImage.load() == nullptr || m_strPath != work.path) return false;
      if (!work.bDone) {
        // Kept as it is, and marked done so that it is not tried over and over.
        m_nColourFor.store(work.generation);
        m_fitDecoded.store(work.fitView);
        return false;
      }
      break;
    case SlotWork::Kind::kPicture:
      if (!work.bDone) {
        MarkFailed();
        return false;
      }
      m_strPath = std::move(work.path);
      m_strOpenPath = std::move(work.openPath);
      m_bLoadFailed.store(false);
      break;
  }
  CDibImage& image = *work.image;
  const std::uint64_t colourFor = image.ColourPending() ? 0 : work.generation;
  const std::int64_t bytes = PictureBytes(image);
  CDibImage* old = m_pImage.exchange(work.image.release());
  if (m_pCounters != nullptr) {
    m_pCounters->m_nHeldBytes.fetch_add(bytes - m_nImageBytes);
    if (old == nullptr) m_pCounters->m_nHeldPictures.fetch_add(1);
  }
  // The picture replaced goes with the work, freed by its owner outside the locks.
  work.image.reset(old);
  m_nImageBytes = bytes;
  m_sizeFile.store(image.FileSize());
  m_fitDecoded.store(work.fitView);
  m_fitSized.store(work.fitView);
  m_bSized.store(true);
  SetPictureRect({image.m_cx, image.m_cy});
  m_nColourFor.store(colourFor);
  return true;
}

void CImageSlot::RefreshPicture() {
  SlotWork work;
  if (!BeginWork(SlotWork::Kind::kRefresh, work)) return;
  RunWork(work);
  FinishWork(work);
}

PictureSize CImageSlot::FitView() const {
  return m_pFitView != nullptr ? m_pFitView->load() : PictureSize{};
}

bool CImageSlot::HoldsStalePicture() const {
  if (m_pImage.load() == nullptr) return false;
  const PictureSize file = m_sizeFile.load();
  return FittedSize(file, m_fitDecoded.load()) != FittedSize(file, FitView());
}

CImageSlot::~CImageSlot() {
  Unload();
}

bool CImageSlot::AcceptPath(std::string path, std::int32_t cx, std::int32_t cy) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  Unload();
  std::string lowered = LowerAscii(path);
  if (!imaging::HasPictureExtension(lowered)) return false;
  m_strCaption = lowered;
  m_strPath = std::move(lowered);
  m_strOpenPath = std::move(path);
  m_rect.Set({0, 0, cx, cy});
  m_bLoadFailed.store(false);
  return true;
}

bool CImageSlot::Load(std::string path) {
  SlotWork work;
  if (!BeginPicture(std::move(path), work)) return false;
  RunWork(work);
  return FinishWork(work);
}

bool CImageSlot::LoadIfMissing() {
  // A failed slot's path is empty and its Load fails at once, without a decode. The
  // path is copied under the lock, which Load must not be called under: it would hold
  // the lock through its decode.
  std::string path;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_pImage.load() != nullptr && !HoldsStalePicture()) return true;
    if (DecodeInProgress()) return false;
    path = m_strPath;
  }
  return Load(std::move(path));
}

void CImageSlot::FreeImage() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // Work begun before this publishes nothing, picture or not.
  ++m_nEpoch;
  CDibImage* image = m_pImage.exchange(nullptr);
  if (image == nullptr) return;
  delete image;
  m_nColourFor.store(0);
  if (m_pCounters != nullptr) {
    m_pCounters->m_nHeldBytes.fetch_sub(m_nImageBytes);
    m_pCounters->m_nHeldPictures.fetch_sub(1);
  }
  m_nImageBytes = 0;
}

void CImageSlot::Unload() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  FreeImage();
  m_strPath.clear();
  m_strOpenPath.clear();
  m_strCaption.clear();
  m_rect.Set({});
  m_bSized.store(false);
  m_sizeFile.store({});
}
SlotRect CImageSlot::GetDrawRect(std::int32_t dx, std::int32_t dy) const {
  const SlotRect r = m_rect.Get();
  return {Wrap32(std::int64_t{r.left} + dx), Wrap32(std::int64_t{r.top} + dy), Wrap32(std::int64_t{r.right} + dx),
          Wrap32(std::int64_t{r.bottom} + dy)};
}
