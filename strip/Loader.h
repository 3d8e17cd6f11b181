#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class CImageSlot;
class CImageStrip;

// Values of CImageStrip::m_nLoaderState. Any other value acts as LOADER_IDLE.
inline constexpr std::int32_t LOADER_STOP = -1;    // the loader thread ends at its next turn
inline constexpr std::int32_t LOADER_IDLE = 0;     // the loader touches no slot; it rests
inline constexpr std::int32_t LOADER_LOADING = 1;  // the loader decodes the pictures around the current slot

// The pause after every turn of the loader that decoded a slot.
inline constexpr std::chrono::milliseconds LOADER_PAUSE{50};

// What the loader thread waits on between its turns. After a turn that decoded a
// slot it pauses, and only Stop cuts the pause short; after a turn that found nothing
// to decode it rests, without waking, until the window thread changes something the
// loader reads. Every such change rings the bell: the fields the loader reads are
// CLoaderInputs, whose stores ring it; the list of slots changes only while the
// loader is idle, and the change of state that follows rings it.
class CLoaderBell {
 public:
  // Counts a change and wakes the loader if it waits. The count is raised under the
  // lock, so a ring that comes between the loader's check and its wait is not lost.
  void Ring();

  // The changes rung so far. The loader reads this before it reads the strip: a
  // change made after that reading makes Rest return at once.
  std::uint64_t Rings() const;

  // The loader's pause: waits `pause`, or until `stopping` holds once the bell rings.
  template <typename Stopping>
  void Pause(std::chrono::milliseconds pause, Stopping stopping) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_wake.wait_for(lock, pause, stopping);
  }

  // The loader's rest: waits until a change after `seen` has been rung, or until
  // `stopping` holds once the bell rings.
  template <typename Stopping>
  void Rest(std::uint64_t seen, Stopping stopping) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_bResting = true;
    m_wake.wait(lock, [&] { return m_nRings != seen || stopping(); });
    m_bResting = false;
  }

  // True while the loader rests (for tests and benchmarks).
  bool Resting() const;

 private:
  mutable std::mutex m_lock;
  std::condition_variable m_wake;
  std::uint64_t m_nRings = 0;
  bool m_bResting = false;
};

// A field of the strip that the loader reads: an atomic value whose every store rings
// the loader's bell, so that a loader at rest sees the change. Reads are plain atomic
// loads.
template <typename T>
class CLoaderInput {
 public:
  CLoaderInput(T value, CLoaderBell& bell) : m_value(value), m_bell(bell) {}
  CLoaderInput(const CLoaderInput&) = delete;
  CLoaderInput& operator=(const CLoaderInput&) = delete;

  T load(std::memory_order order = std::memory_order_seq_cst) const noexcept { return m_value.load(order); }
  operator T() const noexcept { return load(); }

  void store(T value) {
    m_value.store(value);
    m_bell.Ring();
  }
  CLoaderInput& operator=(T value) {
    store(value);
    return *this;
  }

 private:
  std::atomic<T> m_value;
  CLoaderBell& m_bell;
};

// Slots at most this many places from the current one keep their pictures; the
// others are freed whenever the current slot changes. The loader decodes only these.
inline constexpr std::int32_t kKeepDistance = 2;

// The slot the loader decodes next while `current` is the current slot: of the kept
// slots, in the order current, +1, -1, +2, -2 (ahead before behind), the first that
// exists, has no picture or a stale one (CImageSlot::HoldsStalePicture) and has not
// failed to decode; when there is none and `colourGeneration` is not 0, the first in the
// same order whose picture was not decoded for the display of that generation
// (CImageSlot::NeedsColourRefresh). -1 when there is none.
std::int32_t LoaderPick(CImageSlot* const* slots, std::int32_t count, std::int32_t current,
                        std::uint64_t colourGeneration = 0);

// The loader thread's entry function. Turn after turn, while the strip's state is
// LOADER_LOADING, it reads the current slot once, decodes the slot LoaderPick names
// (at most one per turn; m_nLoadCursor shows it while it is decoded and the one to
// come between turns, or m_nCount when every kept slot is done), then pauses. A turn
// that finds nothing to decode (every kept slot decoded or failed, or the state not
// LOADER_LOADING) is followed by a rest on the strip's bell instead of the pause, so
// that the thread does not wake at all until the window thread changes the current
// slot, the state, the list or the display. A slot whose picture was decoded for an
// earlier display is decoded again (CImageSlot::RefreshPicture). Returns 0 once the state is LOADER_STOP. A decode in
// progress gives up as soon as the state leaves LOADER_LOADING, so that Clear and Stop never wait for the rest of a
// large picture, and as soon as its slot is no longer within kKeepDistance of the
// current one, so that nothing the eviction frees is decoded; a slot given up keeps
// its path and is decoded again when it is wanted.
int LoaderThreadProc(CImageStrip* strip);
