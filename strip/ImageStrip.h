#pragma once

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
// Threads: every operation runs on the window thread. The loader thread reads
// m_ppSlots, m_nCount, m_nCurrent, m_nLoadCursor and m_nLoaderState and writes
// m_nLoadCursor, so those are atomics; a store to m_nCurrent or m_nLoaderState also
// wakes the loader when it rests (CLoaderInput). No slot or array is freed, replaced
// or reordered while the loader is inside a step: Clear sets LOADER_IDLE and takes
// m_stepLock, which the loader holds for each step; AddFile and SortByName run only
// while the loader is idle; Stop ends the loader thread before it frees anything.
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

  // Starts the loader thread on this strip, once; later calls do nothing. `pause`
  // follows each of its turns that decoded a slot (tests change it).
  void StartLoader(std::chrono::milliseconds pause = LOADER_PAUSE);

  // Sets LOADER_IDLE, waits for a loader step in progress, frees every slot and the
  // array, and resets the fields. The view size stays.
  void Clear();

  // Appends a slot for `path` if its extension is a picture's; true if appended.
  // The array grows by 100 entries when full (also when the path is then rejected).
  // False as well when memory for the array or the slot cannot be had.
  bool AddFile(std::string path);

  // Orders the slots by path: shorter (in bytes) first, equal lengths by unsigned
  // byte order; slots with equal paths keep their order.
  void SortByName();

  // Ends the loader thread for good, then frees everything as Clear does. The state
  // stays LOADER_STOP.
  void Stop();

  // Pan's modes: free movement, as while dragging, and movement held within the
  // limits. Pan takes any other value as kPanLimited.
  enum PanMode : std::int32_t { kPanFree = -1, kPanLimited = 0 };

  // Moves the view offset by (dx, dy); mode kPanFree moves freely, any other mode holds
  // the offset within the limits. Makes a neighbour current, at most once per call, once
  // the current slot has been moved past the middle of the view, and then frees the
  // pictures more than two places away.
  void Pan(std::int32_t dx, std::int32_t dy, std::int32_t mode);

  // Frees the pictures of the slots more than two places from m_nCurrent; each
  // slot keeps its path and rectangle.
  void EvictFarSlots();

  // Makes the slot at `index` (clamped into the list) current, frees the pictures
  // more than two places from it, decodes it if it has no picture or a stale one, and centres it
  // horizontally with its top at the top of the view.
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

  // Held by the loader for each step; Clear takes it to wait for a step in progress.
  std::mutex m_stepLock;
  // The pause after each turn that decoded a slot; set by StartLoader before the
  // thread runs.
  std::chrono::milliseconds m_loaderPause = LOADER_PAUSE;
  std::thread m_loaderThread;

 private:
  bool GrowArray();
  // Frees every slot and the array and resets every field but the view size and
  // the loader state.
  void ReleaseSlots();
};
