#pragma once

#include <chrono>
#include <cstdint>

class CImageStrip;

// Values of CImageStrip::m_nLoaderState. Any other value acts as LOADER_IDLE.
inline constexpr std::int32_t LOADER_STOP = -1;    // the loader thread ends at its next turn
inline constexpr std::int32_t LOADER_IDLE = 0;     // the loader touches no slot; it keeps polling
inline constexpr std::int32_t LOADER_LOADING = 1;  // the loader walks the slots from its cursor

// The pause that ends every turn of the loader.
inline constexpr std::chrono::milliseconds LOADER_PAUSE{50};

// The loader's memory budget is this share of physical memory, at most LOADER_BUDGET_CEILING.
// When physical memory cannot be read, LOADER_BUDGET_FALLBACK applies.
inline constexpr std::int64_t LOADER_BUDGET_SHARE = 4;
inline constexpr std::int64_t LOADER_BUDGET_CEILING = std::int64_t{4} << 30;
inline constexpr std::int64_t LOADER_BUDGET_FALLBACK = std::int64_t{1} << 30;

// Bytes of decoded pictures beyond which the loader decodes nothing more ahead of
// the user: a quarter of physical memory, at most 4 GiB. Read from the system once.
std::int64_t LoaderMemoryBudget();

// The loader thread's entry function: turn after turn, while the strip's state is
// LOADER_LOADING, decodes the slot at the strip's load cursor if it has no picture
// (and the pictures held are below the strip's budget), advances the cursor, then
// pauses. Returns 0 once the state is LOADER_STOP. A decode in progress gives up (and
// its slot's load fails) as soon as the state leaves LOADER_LOADING, so that Clear and
// Stop never wait for the rest of a large picture.
int LoaderThreadProc(CImageStrip* strip);
