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

// The pause after every turn of the loader that did some work: none, the next work
// begins at once. The loader rests only when there is nothing to do.
inline constexpr std::chrono::milliseconds LOADER_PAUSE{0};

// Worker threads of the loader: two run from the start, so that one is always free for
// the current picture while the other works on a neighbour; more are started, up to
// the most, only when every worker is held by a decode of a picture that is no longer
// current (one a library cannot cut short).
inline constexpr std::int32_t kLoaderWorkers = 2;
inline constexpr std::int32_t kMostLoaderWorkers = 4;

// What the loader's threads wait on between their turns. After a turn that did some
// work a worker pauses (by default not at all), and only Stop cuts the pause short;
// after a turn that found nothing to do it rests, without waking, until something the
// loader reads changes. Every such change rings the bell: the fields the loader reads
// are CLoaderInputs, whose stores ring it; the list of slots changes only while the
// loader is idle, and the change of state that follows rings it; and a worker rings it
// when it finishes a piece of work, which may let another take the next.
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
    ++m_nResting;
    m_wake.wait(lock, [&] { return m_nRings != seen || stopping(); });
    --m_nResting;
  }

  // Rest for at most `timeout`: false when it ran out with nothing rung.
  template <typename Stopping>
  bool RestFor(std::uint64_t seen, std::chrono::milliseconds timeout, Stopping stopping) {
    std::unique_lock<std::mutex> lock(m_lock);
    ++m_nResting;
    const bool bRung = m_wake.wait_for(lock, timeout, [&] { return m_nRings != seen || stopping(); });
    --m_nResting;
    return bRung;
  }

  // True while every worker of the loader that runs rests, and one at least runs (for
  // tests and benchmarks).
  bool Resting() const;

  // A worker's thread begins and ends: the bell counts the ones running.
  void Enter();
  void Leave();
  // Waits until no worker runs, at most `timeout`; true when none does.
  bool WaitUntilNoneRuns(std::chrono::milliseconds timeout);

 private:
  mutable std::mutex m_lock;
  std::condition_variable m_wake;
  std::uint64_t m_nRings = 0;
  std::int32_t m_nResting = 0;
  std::int32_t m_nRunning = 0;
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

// What one worker of the loader is working on: the slot's index in the list of the
// generation given (CImageStrip::m_nListGeneration), -1 when it works on nothing. Under
// the strip's m_stepLock.
struct LoaderWork {
  std::int32_t index = -1;
  std::uint64_t listGeneration = 0;
};

// The entry function of each of the loader's worker threads (`worker` numbers it, from
// 0). Turn after turn, while the strip's state is LOADER_LOADING, a worker reads the
// current slot once and takes one piece of the work around it that no other worker has
// taken: first the sizes of the kept slots from their files' headers (current first,
// then in LoaderPick's order), then the picture LoaderPick names, then the pictures to
// be decoded again for a new display (CImageSlot::RefreshPicture). Work on a slot other
// than the current one is taken only while another worker stays free for the current
// picture. m_nLoadCursor shows the slot worked on and, between turns, the one to come
// (m_nCount when every kept slot is done).
//
// The work itself runs without the strip's step lock and without the slot's lock
// (SlotWork); its result is published under both, unless the list was cleared, the slot
// left the kept range or was freed meanwhile: then it is dropped unseen. A decode in
// progress gives up as soon as the state leaves LOADER_LOADING or its slot is no longer
// within kKeepDistance of the current one (imaging::CancelScope), and a decode that a
// library cannot cut short is simply not waited for by anyone: Clear, the eviction and
// the window's draws go on at once. Each published result is announced
// (CImageStrip::SetDeliveryNotice). A turn that finds nothing to do is followed by a
// rest on the strip's bell. Returns 0 once the state is LOADER_STOP.
int LoaderThreadProc(CImageStrip* strip, std::int32_t worker = 0);
