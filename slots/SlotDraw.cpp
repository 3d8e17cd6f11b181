#include <algorithm>
#include <cstdint>
#include <mutex>

#include "platform/DrawContext.h"
#include "platform/Wrap32.h"
#include "slots/ImageSlot.h"

namespace {

// Opacities of the current picture and of its neighbours.
constexpr std::uint8_t kCurrentOpacity = 232;
constexpr std::uint8_t kNeighbourOpacity = 80;

// The caption: a blue outline, drawn at one pixel left, up, right and down in this
// order, under white text.
constexpr gdi::COLORREF kOutlineColour = gdi::Rgb(0, 0, 255);
constexpr gdi::COLORREF kCaptionColour = gdi::Rgb(255, 255, 255);
struct Offset {
  std::int32_t dx;
  std::int32_t dy;
};
constexpr Offset kOutlineOffsets[] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};

}  // namespace

void CImageSlot::DrawSlot(gdi::CDC& dc, std::int32_t x, std::int32_t y, bool bCurrent) {
  // A missing picture is requested first; the request takes the lock itself, so a
  // decode the loader is running on this slot is awaited and its outcome seen.
  LoadOnWindowThread();

  std::lock_guard<std::recursive_mutex> guard(m_lock);
  const CDibImage* image = m_pImage.load();
  if (image == nullptr) {
    return;  // the decode failed: nothing to draw
  }

  // The picture centred in the slot's rectangle, which is 10 pixels wider and higher.
  const SlotRect r = GetDrawRect(x, y);
  const std::int32_t w = image->m_cx;
  const std::int32_t h = image->m_cy;
  const std::int32_t px = Wrap32(std::int64_t{r.left} + Wrap32(std::int64_t{r.right} - w - r.left) / 2);
  const std::int32_t py = Wrap32(std::int64_t{r.top} + Wrap32(std::int64_t{r.bottom} - h - r.top) / 2);
  image->Blend(dc.Surface(), px, py, w, h, 0, 0, w, h, bCurrent ? kCurrentOpacity : kNeighbourOpacity, gdi::kAcSrcOver);

  if (!bCurrent) {
    return;
  }
  // The path as a caption, centred on the slot's centre, its top on the picture's top.
  std::int32_t cx = Wrap32(std::int64_t{r.left} + Wrap32(std::int64_t{r.right} - r.left) / 2);
  const std::int32_t viewWidth = dc.Surface().cx;
  if (w > viewWidth) {
    // A picture wider than the view would put its caption off the view whenever its
    // centre is: the caption's centre is held within the part of the picture on the
    // view, far enough in for the whole caption (its outline included) where that part
    // is wide enough, else at that part's middle.
    const std::int64_t left = std::max<std::int64_t>(px, 0);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{px} + w, viewWidth);
    if (left < right) {
      const std::int64_t half = (std::int64_t{dc.TextWidthUtf8(m_strPath)} + 1) / 2 + 1;
      const std::int64_t low = left + half;
      const std::int64_t high = right - half;
      cx = static_cast<std::int32_t>(low <= high ? std::clamp<std::int64_t>(cx, low, high) : left + (right - left) / 2);
    }
  }
  dc.SetBkMode(gdi::kTransparent);
  dc.SetTextAlign(gdi::kAlignCenter);
  dc.SetTextColor(kOutlineColour);
  for (const Offset& offset : kOutlineOffsets) {
    dc.TextOutUtf8(Wrap32(std::int64_t{cx} + offset.dx), Wrap32(std::int64_t{py} + offset.dy), m_strPath);
  }
  dc.SetTextColor(kCaptionColour);
  dc.TextOutUtf8(cx, py, m_strPath);
}
