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

// Decodes `path` into `image`; a decoder that throws counts as a failure, so that
// nothing is thrown across the model.
bool Decode(CDibImage& image, const std::string& path, PictureSize fitView) {
  try {
    return image.LoadFromFile(path, fitView) >= 0;
  } catch (...) {
    return false;
  }
}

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

CImageSlot::CImageSlot(SlotCounters* counters, const colour::DisplayChoice* display,
                       const std::atomic<PictureSize>* fitView)
    : m_pCounters(counters), m_pDisplay(display), m_pFitView(fitView) {}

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

void CImageSlot::RefreshPicture() {
  std::string path;
  std::string openPath;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_pImage.load() == nullptr || m_strPath.empty()) return;
    path = m_strPath;
    openPath = m_strOpenPath;
  }
  std::uint64_t generation = 0;
  std::unique_ptr<CDibImage> fresh(NewPicture(generation));
  if (!fresh) return;
  if (m_pCounters != nullptr) m_pCounters->m_nDecodes.fetch_add(1);
  const PictureSize fitView = FitView();
  const bool decoded = Decode(*fresh, openPath, fitView);
  if (!decoded && imaging::DecodeCancelled()) return;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_pImage.load() == nullptr || m_strPath != path) return;  // freed or replaced meanwhile
  if (!decoded) {
    m_nColourFor.store(generation);
    m_fitDecoded.store(fitView);
    return;
  }
  const std::uint64_t colourFor = fresh->ColourPending() ? 0 : generation;
  const std::int64_t bytes = PictureBytes(*fresh);
  CDibImage* old = m_pImage.exchange(fresh.release());
  delete old;
  if (m_pCounters != nullptr) m_pCounters->m_nHeldBytes.fetch_add(bytes - m_nImageBytes);
  m_nImageBytes = bytes;
  m_sizeFile.store(m_pImage.load()->FileSize());
  m_fitDecoded.store(fitView);
  const CDibImage& image = *m_pImage.load();
  m_rect.Set({0, 0, Wrap32(std::int64_t{image.m_cx} + kSlotMargin), Wrap32(std::int64_t{image.m_cy} + kSlotMargin)});
  m_nColourFor.store(colourFor);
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
  m_strPath = std::move(lowered);
  m_strOpenPath = std::move(path);
  m_rect.Set({0, 0, cx, cy});
  m_bLoadFailed.store(false);
  return true;
}

bool CImageSlot::Load(std::string path) {
  // The whole load runs under the lock, the emptying of the path included, so that
  // no other request can see the slot between its states.
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  std::string openPath = (!path.empty() && path == m_strPath) ? m_strOpenPath : path;
  const SlotRect oldRect = m_rect.Get();
  Unload();
  if (path.empty()) {
    m_bLoadFailed.store(true);
    return false;
  }

  std::uint64_t generation = 0;
  CDibImage* image = NewPicture(generation);
  if (image == nullptr) {
    m_bLoadFailed.store(true);
    return false;
  }
  m_pImage.store(image);
  if (m_pCounters != nullptr) m_pCounters->m_nDecodes.fetch_add(1);
  const PictureSize fitView = FitView();
  if (!Decode(*image, openPath, fitView)) {
    Unload();
    if (imaging::DecodeCancelled()) {
      // Given up, not failed: the file may well decode when it is wanted again.
      m_strPath = std::move(path);
      m_strOpenPath = std::move(openPath);
      m_rect.Set(oldRect);
      return false;
    }
    m_bLoadFailed.store(true);
    return false;
  }

  m_sizeFile.store(image->FileSize());
  m_fitDecoded.store(fitView);
  m_nImageBytes = PictureBytes(*image);
  if (m_pCounters != nullptr) m_pCounters->m_nHeldBytes.fetch_add(m_nImageBytes);
  m_strPath = std::move(path);
  m_strOpenPath = std::move(openPath);
  m_rect.Set({0, 0, Wrap32(std::int64_t{image->m_cx} + kSlotMargin), Wrap32(std::int64_t{image->m_cy} + kSlotMargin)});
  m_nColourFor.store(image->ColourPending() ? 0 : generation);
  m_bLoadFailed.store(false);
  return true;
}

bool CImageSlot::LoadIfMissing() {
  return LoadCounted(nullptr, true);
}

bool CImageSlot::LoadOnWindowThread() {
  const colour::NoBuildScope noBuild;
  return LoadCounted(m_pCounters != nullptr ? &m_pCounters->m_nWindowDecodes : nullptr, false);
}

bool CImageSlot::LoadForJump() {
  return LoadCounted(m_pCounters != nullptr ? &m_pCounters->m_nWindowDecodes : nullptr, true);
}

bool CImageSlot::LoadCounted(std::atomic<std::int64_t>* requests, bool bRefit) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_pImage.load() != nullptr && !(bRefit && HoldsStalePicture())) return true;
  // A failed slot's path is empty and its Load fails at once, without a decode.
  if (requests != nullptr && !m_strPath.empty()) requests->fetch_add(1);
  return Load(m_strPath);
}

void CImageSlot::FreeImage() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  CDibImage* image = m_pImage.exchange(nullptr);
  if (image == nullptr) return;
  delete image;
  m_nColourFor.store(0);
  if (m_pCounters != nullptr) m_pCounters->m_nHeldBytes.fetch_sub(m_nImageBytes);
  m_nImageBytes = 0;
}

void CImageSlot::Unload() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  FreeImage();
  m_strPath.clear();
  m_strOpenPath.clear();
  m_rect.Set({});
}

SlotRect CImageSlot::GetDrawRect(std::int32_t dx, std::int32_t dy) const {
  const SlotRect r = m_rect.Get();
  return {Wrap32(std::int64_t{r.left} + dx), Wrap32(std::int64_t{r.top} + dy), Wrap32(std::int64_t{r.right} + dx),
          Wrap32(std::int64_t{r.bottom} + dy)};
}
