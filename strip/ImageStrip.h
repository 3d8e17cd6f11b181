#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "slots/ImageSlot.h"
#include "strip/Loader.h"

namespace gdi {
class CDC;
}

// A point and a size in view pixels, signed 32-bit.
struct ViewPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;

  bool operator==(const ViewPoint&) const = default;
};

struct ViewSize {
  std::int32_t cx = 0;
  std::int32_t cy = 0;

  bool operator==(const ViewSize&) const = default;
};

// The model behind the viewer: the ordered list of slots, the current slot, the
// view offset at which it is drawn, the view size, and the fields through which
// the window thread drives the background loader.
//
// Threads: every operation runs on the window thread, and none waits for a decode. The
// loader's threads read m_ppSlots, m_nCount, m_nCurrent, m_nLoadCursor, m_nLoaderState
// and m_nListGeneration and write m_nLoadCursor, so those are atomics; a store to
// m_nCurrent or m_nLoaderState also wakes the loader when it rests (CLoaderInput). No
// slot or array is freed, replaced or reordered while a loader thread chooses work or
// publishes a result, which it does under m_stepLock; it holds that lock for nothing
// else, not while it reads or decodes a file. Clear sets LOADER_IDLE, moves
// m_nListGeneration on (the work of the old list then touches nothing of it) and takes
// m_stepLock before it frees anything; AddFile and SortByName run only while the loader
// is idle; Stop ends the loader's threads before it frees anything.
//
// The fields are public: the window reads them directly to draw the strip.
class CImageStrip {
 public:
  // An empty strip for a view of cx by cy pixels; the loader is idle and not running.
  CImageStrip(std::int32_t cx, std::int32_t cy);
  // Runs Stop.
  ~CImageStrip();
  CImageStrip(const CImageStrip&) = delete;
  CImageStrip& operator=(const CImageStrip&) = delete;

  // Starts the loader's threads (kLoaderWorkers) on this strip, once; later calls do
  // nothing. `pause` follows each of their turns that did some work (tests change it).
  void StartLoader(std::chrono::milliseconds pause = LOADER_PAUSE);

  // The reader of the slots' files for the slots added from now on (null: FileDecoder).
  // It must outlive the strip and every loader thread. Set while the list is empty.
  void SetDecoder(const ISlotDecoder* decoder) { m_pDecoder = decoder; }

  // Run, on a loader thread, each time a size or a picture has been published for a
  // slot, after the strip's locks are released: `notice(context)` must be safe to call
  // from any thread and must not call into the strip. Null ends the notices; once this
  // returns, no notice of the one before is running or comes.
  void SetDeliveryNotice(void (*notice)(void* context), void* context);
  // Runs the notice set (the loader's threads).
  void NoteDelivery();

  // Sets LOADER_IDLE, waits for a loader thread choosing or publishing work (never for
  // a decode: a decode of the old list still running has its result dropped), frees
  // every slot and the array, and resets the fields. The view size stays.
  void Clear();

  // Appends a slot for `path` if its extension is a picture's; true if appended.
  // The array grows by 100 entries when full (also when the path is then rejected).
  // False as well when memory for the array or the slot cannot be had.
  bool AddFile(std::string path);

  // Orders the slots by path: shorter (in bytes) first, equal lengths by unsigned
  // byte order; slots with equal paths keep their order.
  void SortByName();

  // Ends the loader's threads for good, then frees everything as Clear does. The state
  // stays LOADER_STOP. Waits for a decode that a library cannot cut short.
  void Stop();

  // Stop, waiting at most `timeout` for the loader's threads to end. False when one is
  // still running then (a decode that cannot be cut short): nothing is freed, and the
  // caller ends the process without destroying the strip, whose Stop would wait.
  bool StopWithin(std::chrono::milliseconds timeout);

  // Pan's modes: free movement, as while dragging, and movement held within the
  // limits. Pan takes any other value as kPanLimited.
  enum PanMode : std::int32_t { kPanFree = -1, kPanLimited = 0 };

  // Moves the view offset by (dx, dy); mode kPanFree moves freely, any other mode holds
  // the offset within the limits. Makes a neighbour current, at most once per call, once
  // the current slot has been moved past the middle of the view, and then frees the
  // pictures more than two places away.
  void Pan(std::int32_t dx, std::int32_t dy, std::int32_t mode);

  // Frees the pictures of the slots more than two places from m_nCurrent; each
  // slot keeps its path and rectangle. Only the slots that were kept around the current
  // slot of the last eviction are looked at, so a step costs the same in any list;
  // the whole list is looked through after a new list and whenever more pictures are
  // held than the kept slots can hold.
  void EvictFarSlots();

  // Makes the slot at `index` (clamped into the list) current, frees the pictures
  // more than two places from it, and centres it horizontally with its top at the top of
  // the view, by the size its slot knows now (the loader reads it from the file's
  // header; the viewer follows a size that comes later). Decodes nothing.
  void GoToIndex(std::int32_t index);

  // The display the pictures are decoded for from now on (null: sRGB). When it differs
  // from the one before, the loader decodes the kept pictures again for it; until each is
  // done, the old picture is drawn. Window thread.
  void SetDisplay(std::shared_ptr<const colour::Display> display);

  // Fit mode on or off: with it, pictures larger than the view are decoded at the size
  // FittedSize gives for the view (m_fitView follows m_sizeView), else 1:1. Pictures
  // held that the change resizes become stale (CImageSlot::HoldsStalePicture) and the
  // loader decodes the kept ones again; nothing is decoded here. Run it again after a
  // change of m_sizeView.
  void SetFit(bool bFit);

  // Draws the current slot at m_ptOffset, the previous one to its right, the next to its left (strip/StripDraw.cpp).
  void DrawSlots(gdi::CDC& dc);

  // Rung by every change of what the loader reads; declared before the fields that
  // ring it. The loader pauses and rests on it.
  CLoaderBell m_loaderBell;

  // The display the slots decode for; read by the loader and the slots on any thread.
  colour::DisplayChoice m_display;

  std::atomic<CImageSlot**> m_ppSlots{nullptr};  // owned, with every slot in it
  std::int32_t m_nCapacity = 0;
  std::atomic<std::int32_t> m_nCount{0};
  CLoaderInput<std::int32_t> m_nCurrent{0, m_loaderBell};
  ViewPoint m_ptOffset;
  ViewSize m_sizeView;
  std::atomic<std::int32_t> m_nLoadCursor{0};
  bool m_bFit = false;                   // fit mode (SetFit); window thread only
  std::atomic<PictureSize> m_fitView{};  // read by every slot's decode
  CLoaderInput<std::int32_t> m_nLoaderState{LOADER_IDLE, m_loaderBell};

  // Bytes of pictures held and decodes made by the slots, in total and on the window
  // thread; kept up to date by the slots, for tests and benchmarks.
  SlotCounters m_counters;

  // Turns the loader has made, resting or not (for tests and benchmarks).
  std::atomic<std::int64_t> m_nLoaderTurns{0};

  // Held by a loader thread while it chooses work and while it publishes a result;
  // Clear takes it to wait for those.
  std::mutex m_stepLock;
  // Moves on with every Clear and Stop: work begun on an older list publishes nothing.
  std::atomic<std::uint64_t> m_nListGeneration{0};
  // What each loader thread works on, and how many have been started; under m_stepLock.
  std::array<LoaderWork, kMostLoaderWorkers> m_loaderWork{};
  std::int32_t m_nLoaderWorkers = 0;
  // The pause after each turn that did some work; set by StartLoader before the
  // threads run.
  std::chrono::milliseconds m_loaderPause = LOADER_PAUSE;
  // The first loader thread, and the others (started by StartLoader and, when every one
  // is held by a picture no longer current, by a change of the current slot).
  std::thread m_loaderThread;
  std::array<std::thread, kMostLoaderWorkers - 1> m_moreLoaderThreads;

 private:
  // Starts loader thread number m_nLoaderWorkers; under m_stepLock.
  void StartLoaderThread();
  // Makes `index` current and frees the pictures beyond the slots kept around it, as one
  // step for the loader; then EnsureLoaderForCurrent.
  void MakeCurrent(std::int32_t index);
  // After a change of the current slot: when it needs work and every loader thread is
  // held by work on another slot, one more is started (up to kMostLoaderWorkers).
  void EnsureLoaderForCurrent();
  // Joins every loader thread started.
  void JoinLoaderThreads();
  bool GrowArray();
  const ISlotDecoder* m_pDecoder = nullptr;  // not owned; null: FileDecoder
  // The current slot of the last eviction, around which the kept pictures lie; -1 after
  // a new list (the next eviction looks through all of it). Window thread.
  std::int32_t m_nKeptAround = -1;
  std::mutex m_noticeLock;  // held while the notice is set or run
  void (*m_pfnNotice)(void*) = nullptr;
  void* m_pNoticeContext = nullptr;
  // Frees every slot and the array and resets every field but the view size and
  // the loader state.
  void ReleaseSlots();
};
