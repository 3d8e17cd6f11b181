#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

// A second thread that runs one job at a time for the thread that owns it: the band helpers
// of the decode (CBandConverter, CBandHelper) hand it work on one band while the owner
// decodes the next. Started on the first Start and ended (joined) by the destructor, which
// waits for the job in hand. Only the owner calls its members.
class CHelperThread {
 public:
  using Job = void (*)(void* context);

  CHelperThread() = default;
  ~CHelperThread();
  CHelperThread(const CHelperThread&) = delete;
  CHelperThread& operator=(const CHelperThread&) = delete;

  // True when the thread runs: started by the first call, false ever after when no thread
  // could be had (the owner then does the work itself).
  bool Start();

  // Hands `job` over, after waiting for the job before it; the thread runs job(context).
  // Writes the owner made before the call are seen by the job.
  void Run(Job job, void* context);

  // True while a job handed over has not finished.
  bool Busy();

  // Waits until the job handed over has finished; what it wrote is then seen by the owner.
  void Wait();

 private:
  void Loop();

  std::mutex m_lock;
  std::condition_variable m_wake;
  Job m_job = nullptr;  // the job waiting or running; null when there is none; under m_lock
  void* m_pContext = nullptr;
  bool m_bStop = false;   // under m_lock
  bool m_bTried = false;  // Start has tried to start the thread
  std::thread m_thread;
};
