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
  // right of the current one, the next slot to its left, all on one top edge. The
  // current slot goes last, so that its caption lies over whatever reaches under it (a
  // slot without a size, one that failed, has neighbours meeting at its caption).
  const std::int32_t x0 = m_ptOffset.x;
  const std::int32_t y0 = m_ptOffset.y;
  const std::int32_t xr = current != nullptr ? Wrap32(std::int64_t{x0} + Width(*current)) : x0;
  if (previous != nullptr) {
    previous->DrawSlot(dc, xr, y0, false);
  }
  if (next != nullptr) {
    // Its right edge meets the current slot's left edge.
    next->DrawSlot(dc, Wrap32(std::int64_t{x0} - Width(*next)), y0, false);
  }
  if (current != nullptr) {
    current->DrawSlot(dc, x0, y0, true);
  }
}
