/*
 * Passes one job at a time to a second thread through m_job, guarded by m_lock. Run fills it, Loop
 * runs it and clears it, and Wait sleeps until it is null. Run needs a Start that returned true:
 * without the thread, nothing clears m_job.
 */
#include "slots/HelperThread.h"

#include <system_error>

CHelperThread::~CHelperThread() {
  if (m_thread.joinable()) {
    // Loop tests m_bStop before taking a job, so stopping without this wait could drop one just
    // handed over.
    Wait();
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_bStop = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }
}

bool CHelperThread::Start() {
  if (!m_bTried) {
    m_bTried = true;
    try {
      m_thread = std::thread(&CHelperThread::Loop, this);
    } catch (const std::system_error&) {
      // No thread to be had: the owner works alone.
    }
  }
  return m_thread.joinable();
}

void CHelperThread::Loop() {
  std::unique_lock<std::mutex> lock(m_lock);
  for (;;) {
    m_wake.wait(lock, [this] { return m_job != nullptr || m_bStop; });
    if (m_bStop) {
      return;
    }
    const Job job = m_job;
    void* context = m_pContext;
    lock.unlock();
    job(context);
    lock.lock();
    // Cleared only after the job returns, so Busy and Wait cover its whole run.
    m_job = nullptr;
    m_wake.notify_all();
  }
}

void CHelperThread::Run(Job job, void* context) {
  Wait();
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_job = job;
    m_pContext = context;
  }
  m_wake.notify_all();
}

bool CHelperThread::Busy() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_job != nullptr;
}

void CHelperThread::Wait() {
  std::unique_lock<std::mutex> lock(m_lock);
  m_wake.wait(lock, [this] { return m_job == nullptr; });
}
