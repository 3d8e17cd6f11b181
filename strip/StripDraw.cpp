#include <cstdint>

#include "platform/DrawContext.h"
#include "platform/Wrap32.h"
#include "strip/ImageStrip.h"

namespace {

std::int32_t Width(const CImageSlot& slot) {
  const SlotRect r = slot.m_rect.Get();
  return Wrap32(std::int64_t{r.right} - r.left);
}

}  // namespace

void CImageStrip::DrawSlots(gdi::CDC& dc) {
  CImageSlot* const* slots = m_ppSlots.load();
  const std::int32_t count = m_nCount.load();
  const auto slotAt = [slots, count](std::int64_t index) -> CImageSlot* {
    return slots != nullptr && index >= 0 && index < count ? slots[index] : nullptr;
  };
  CImageSlot* current = slotAt(m_nCurrent);
  CImageSlot* previous = slotAt(std::int64_t{m_nCurrent} - 1);
  CImageSlot* next = slotAt(std::int64_t{m_nCurrent} + 1);

  // The strip runs from right to left in index order: the previous slot lies to the
  // right of the current one, the next slot to its left, all on one top edge.
  const std::int32_t x0 = m_ptOffset.x;
  const std::int32_t y0 = m_ptOffset.y;
  std::int32_t xr = x0;
  if (current != nullptr) {
    current->DrawSlot(dc, x0, y0, true);
    // Its width after drawing, so that a decode made there counts.
    xr = Wrap32(std::int64_t{x0} + Width(*current));
  }
  if (previous != nullptr) {
    previous->DrawSlot(dc, xr, y0, false);
  }
  if (next != nullptr) {
    // Decoded before it is placed: its right edge meets the current slot's left edge.
    next->LoadOnWindowThread();
    next->DrawSlot(dc, Wrap32(std::int64_t{x0} - Width(*next)), y0, false);
  }
}
