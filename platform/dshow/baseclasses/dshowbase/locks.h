// Locks of the streaming classes: a recursive critical section that knows
// its owner (so code can assert that it holds it) and its scope guard.
#pragma once

#include <windows.h>

#include <dshowbase/sync.h>

#include <atomic>

class CCritSec {
public:
    CCritSec() = default;
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    // Recursive: the owning thread may lock again; each Lock needs its Unlock.
    void Lock() {
        m_lock.lock();
        if (m_lockCount++ == 0) m_owner.store(SyncCurrentThreadId(), std::memory_order_relaxed);
    }
    void Unlock() {
        if (--m_lockCount == 0) m_owner.store(SyncThreadId(), std::memory_order_relaxed);
        m_lock.unlock();
    }
    // Whether the calling thread holds the lock.
    BOOL IsOwnedByCurrentThread() const {
        return m_owner.load(std::memory_order_relaxed) == SyncCurrentThreadId();
    }
    // Waits on cond, giving the lock up meanwhile; the caller holds it once.
    void Wait(CSyncCondition& cond) {
        LONG lockCount = m_lockCount;
        m_lockCount = 0;
        m_owner.store(SyncThreadId(), std::memory_order_relaxed);
        cond.Wait(m_lock);
        m_lockCount = lockCount;
        m_owner.store(SyncCurrentThreadId(), std::memory_order_relaxed);
    }

private:
    CSyncLock m_lock;
    std::atomic<SyncThreadId> m_owner{};
    LONG m_lockCount = 0;  // guarded by m_lock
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
