#pragma once

// A decoder stand-in for the slots that holds the decodes of chosen files until the test
// lets them go, as a decode that a library cannot cut short does (it never looks at the
// thread's CancelScope), and records on which thread each read and decode began.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Path.h"
#include "slots/SlotDecoder.h"

namespace velmora_test {

class BlockingDecoder final : public ISlotDecoder {
 public:
  struct Call {
    std::string name;  // the file's name
    bool bHeader;      // a header read, else a decode
    std::thread::id thread;
  };

  // The decodes of the file called `name` wait until Release (or ReleaseAll).
  void Hold(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_held.insert(name);
  }
  void Release(const std::string& name) {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_held.erase(name);
    }
    m_changed.notify_all();
  }
  void ReleaseAll() {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_held.clear();
    }
    m_changed.notify_all();
  }

  // Waits until a decode of `name` is held; false after 10 s.
  bool WaitUntilHeld(const std::string& name) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_waiting.count(name) > 0; });
  }
  // Waits until no decode is held any more (its thread went on); false after 10 s.
  bool WaitUntilNoneHeld() {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_waiting.empty(); });
  }

  std::vector<Call> Calls() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls;
  }

  bool ReadUprightSize(const std::string& path, PictureSize& size) const override {
    Record(path, true);
    return FileDecoder().ReadUprightSize(path, size);
  }

  imaging::DecodeResult DecodePicture(CDibImage& image, const std::string& path, PictureSize fitView) const override {
    const std::string name(platform::PathFileName(path));
    Record(path, false);
    {
      std::unique_lock<std::mutex> lock(m_lock);
      if (m_held.count(name) > 0) {
        m_waiting.insert(name);
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_held.count(name) == 0; });
        m_waiting.erase(m_waiting.find(name));
        m_changed.notify_all();
      }
    }
    return FileDecoder().DecodePicture(image, path, fitView);
  }

 private:
  void Record(const std::string& path, bool bHeader) const {
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back({std::string(platform::PathFileName(path)), bHeader, std::this_thread::get_id()});
  }

  mutable std::mutex m_lock;
  mutable std::condition_variable m_changed;
  std::set<std::string> m_held;
  mutable std::multiset<std::string> m_waiting;
  mutable std::vector<Call> m_calls;
};

// Runs `step` on a thread of its own while `decoder` holds decodes, and waits for it, at
// most 10 s: true when it returned. Only a step that hangs fails; how fast it runs is not
// looked at. A step that hangs is let go by releasing every held decode, so that the test
// ends with a failure instead of a hang.
template <typename Step>
bool ReturnsWhileHeld(BlockingDecoder& decoder, Step step) {
  std::mutex lock;
  std::condition_variable done;
  bool bDone = false;
  std::thread runner([&] {
    step();
    std::lock_guard<std::mutex> guard(lock);
    bDone = true;
    done.notify_all();
  });
  bool bReturned = false;
  {
    std::unique_lock<std::mutex> guard(lock);
    bReturned = done.wait_for(guard, std::chrono::seconds(10), [&] { return bDone; });
  }
  if (!bReturned) decoder.ReleaseAll();
  runner.join();
  return bReturned;
}

}  // namespace velmora_test
