// The three synchronisation primitives the streaming classes are built on:
// a recursive lock, a condition to wait on under it, and a joinable thread.
// On Windows they are the system's critical section, condition variable and
// thread; elsewhere the C++ library's.
#pragma once

#include <windows.h>

#ifdef _WIN32

class CSyncLock {
public:
    CSyncLock() { InitializeCriticalSection(&m_cs); }
    ~CSyncLock() { DeleteCriticalSection(&m_cs); }
    CSyncLock(const CSyncLock&) = delete;
    CSyncLock& operator=(const CSyncLock&) = delete;
    void lock() { EnterCriticalSection(&m_cs); }
    void unlock() { LeaveCriticalSection(&m_cs); }
    CRITICAL_SECTION* Native() { return &m_cs; }

private:
    CRITICAL_SECTION m_cs;
};

class CSyncCondition {
public:
    CSyncCondition() { InitializeConditionVariable(&m_cv); }
    CSyncCondition(const CSyncCondition&) = delete;
    CSyncCondition& operator=(const CSyncCondition&) = delete;
    // The lock must be held exactly once.
    void Wait(CSyncLock& lock) { SleepConditionVariableCS(&m_cv, lock.Native(), INFINITE); }
    void NotifyOne() { WakeConditionVariable(&m_cv); }
    void NotifyAll() { WakeAllConditionVariable(&m_cv); }

private:
    CONDITION_VARIABLE m_cv;
};

typedef DWORD SyncThreadId;
inline SyncThreadId SyncCurrentThreadId() { return GetCurrentThreadId(); }

class CSyncThread {
public:
    CSyncThread() = default;
    CSyncThread(const CSyncThread&) = delete;
    CSyncThread& operator=(const CSyncThread&) = delete;
    ~CSyncThread() { Join(); }
    // Runs pfn(pv) on a new thread; FALSE when it could not start.
    BOOL Start(DWORD(WINAPI* pfn)(LPVOID), LPVOID pv) {
        DWORD id = 0;
        m_hThread = CreateThread(NULL, 0, pfn, pv, 0, &id);
        return m_hThread != NULL;
    }
    BOOL Joinable() const { return m_hThread != NULL; }
    void Join() {
        if (m_hThread == NULL) return;
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
        m_hThread = NULL;
    }

private:
    HANDLE m_hThread = NULL;
};

#else

#include <condition_variable>
#include <mutex>
#include <thread>

class CSyncLock {
public:
    CSyncLock() = default;
    CSyncLock(const CSyncLock&) = delete;
    CSyncLock& operator=(const CSyncLock&) = delete;
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

class CSyncCondition {
public:
    CSyncCondition() = default;
    CSyncCondition(const CSyncCondition&) = delete;
    CSyncCondition& operator=(const CSyncCondition&) = delete;
    // The lock must be held exactly once.
    void Wait(CSyncLock& lock) { m_cv.wait(lock); }
    void NotifyOne() { m_cv.notify_one(); }
    void NotifyAll() { m_cv.notify_all(); }

private:
    std::condition_variable_any m_cv;
};

typedef std::thread::id SyncThreadId;
inline SyncThreadId SyncCurrentThreadId() { return std::this_thread::get_id(); }

class CSyncThread {
public:
    CSyncThread() = default;
    CSyncThread(const CSyncThread&) = delete;
    CSyncThread& operator=(const CSyncThread&) = delete;
    ~CSyncThread() { Join(); }
    // Runs pfn(pv) on a new thread; FALSE when it could not start.
    BOOL Start(DWORD(WINAPI* pfn)(LPVOID), LPVOID pv) {
        m_thread = std::thread([pfn, pv] { pfn(pv); });
        return TRUE;
    }
    BOOL Joinable() const { return m_thread.joinable(); }
    void Join() {
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::thread m_thread;
};

#endif
