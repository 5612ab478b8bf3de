// Locks of the streaming classes: a recursive critical section that knows
// its owner (so code can assert that it holds it) and its scope guard.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>

class CCritSec {
public:
    CCritSec() = default;
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    // Recursive: the owning thread may lock again; each Lock needs its Unlock.
    void Lock() {
        m_mutex.lock();
        if (m_lockCount++ == 0) m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    void Unlock() {
        if (--m_lockCount == 0) m_owner.store(std::thread::id(), std::memory_order_relaxed);
        m_mutex.unlock();
    }
    // Whether the calling thread holds the lock.
    BOOL IsOwnedByCurrentThread() const {
        return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    std::recursive_mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    LONG m_lockCount = 0;  // guarded by m_mutex
};

inline BOOL WINAPI CritCheckIn(const CCritSec* pcCrit) { return pcCrit->IsOwnedByCurrentThread(); }
inline BOOL WINAPI CritCheckOut(const CCritSec* pcCrit) { return !pcCrit->IsOwnedByCurrentThread(); }

class CAutoLock {
public:
    explicit CAutoLock(CCritSec* plock) : m_pLock(plock) { m_pLock->Lock(); }
    ~CAutoLock() { m_pLock->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

protected:
    CCritSec* m_pLock;
};
