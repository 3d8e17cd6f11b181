#pragma once

#include <chrono>
#include <cstdint>

class CImageSlot;
class CImageStrip;

// Values of CImageStrip::m_nLoaderState. Any other value acts as LOADER_IDLE.
inline constexpr std::int32_t LOADER_STOP = -1;    // the loader thread ends at its next turn
inline constexpr std::int32_t LOADER_IDLE = 0;     // the loader touches no slot; it keeps polling
inline constexpr std::int32_t LOADER_LOADING = 1;  // the loader decodes the pictures around the current slot

// The pause that ends every turn of the loader.
inline constexpr std::chrono::milliseconds LOADER_PAUSE{50};

// Slots at most this many places from the current one keep their pictures; the
// others are freed whenever the current slot changes. The loader decodes only these.
inline constexpr std::int32_t kKeepDistance = 2;

// The slot the loader decodes next while `current` is the current slot: of the kept
// slots, in the order current, +1, -1, +2, -2 (ahead before behind), the first that
// exists, has no picture and has not failed to decode. -1 when there is none.
std::int32_t LoaderPick(CImageSlot* const* slots, std::int32_t count, std::int32_t current);

// The loader thread's entry function. Turn after turn, while the strip's state is
// LOADER_LOADING, it reads the current slot once, decodes the slot LoaderPick names
// (at most one per turn; m_nLoadCursor shows it while it is decoded and the one to
// come between turns, or m_nCount when every kept slot is done), then pauses.
// Returns 0 once the state is LOADER_STOP. A decode in progress gives up as soon as
// the state leaves LOADER_LOADING, so that Clear and Stop never wait for the rest of a
// large picture, and as soon as its slot is no longer within kKeepDistance of the
// current one, so that nothing the eviction frees is decoded; a slot given up keeps
// its path and is decoded again when it is wanted.
int LoaderThreadProc(CImageStrip* strip);
