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
  // The lock is held only while the loader publishes or frees a picture, never while it
  // decodes: the draw never waits for a decode.
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  const CDibImage* image = m_pImage.load();
  const SlotRect r = GetDrawRect(x, y);
  // A picture not there yet takes the place its size (from the header) gives it in the
  // rectangle, 10 pixels narrower and lower; a failed slot has an empty rectangle.
  std::int32_t w = std::max<std::int32_t>(0, Wrap32(std::int64_t{r.right} - r.left - kSlotMargin));
  std::int32_t h = std::max<std::int32_t>(0, Wrap32(std::int64_t{r.bottom} - r.top - kSlotMargin));
  if (image != nullptr) {
    w = image->m_cx;
    h = image->m_cy;
  }
  // The picture centred in the slot's rectangle.
  const std::int32_t px = Wrap32(std::int64_t{r.left} + Wrap32(std::int64_t{r.right} - w - r.left) / 2);
  const std::int32_t py = Wrap32(std::int64_t{r.top} + Wrap32(std::int64_t{r.bottom} - h - r.top) / 2);
  if (image != nullptr) {
    image->Blend(dc.Surface(), px, py, w, h, 0, 0, w, h, bCurrent ? kCurrentOpacity : kNeighbourOpacity,
                 gdi::kAcSrcOver);
  }

  if (!bCurrent || m_strCaption.empty()) {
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
      const std::int64_t half = (std::int64_t{dc.TextWidthUtf8(m_strCaption)} + 1) / 2 + 1;
      const std::int64_t low = left + half;
      const std::int64_t high = right - half;
      cx = static_cast<std::int32_t>(low <= high ? std::clamp<std::int64_t>(cx, low, high) : left + (right - left) / 2);
    }
  }
  dc.SetBkMode(gdi::kTransparent);
  dc.SetTextAlign(gdi::kAlignCenter);
  dc.SetTextColor(kOutlineColour);
  for (const Offset& offset : kOutlineOffsets) {
    dc.TextOutUtf8(Wrap32(std::int64_t{cx} + offset.dx), Wrap32(std::int64_t{py} + offset.dy), m_strCaption);
  }
  dc.SetTextColor(kCaptionColour);
  dc.TextOutUtf8(cx, py, m_strCaption);
}
