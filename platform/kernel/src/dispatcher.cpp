// Dispatcher objects and waits. One dispatcher lock guards every object's
// signal state and the list of waiting threads; each waiting thread sleeps on
// its own condition variable and is woken when an object it waits on is
// signalled, then re-checks every object itself under the lock.
#include "internal.h"

#include <chrono>
#include <condition_variable>
#include <optional>
#include <thread>

namespace {

std::mutex g_dispatcherLock;

// One per blocked thread, living on that thread's stack in WaitObjects. Objects and Count are the
// caller's array, and Prev and Next link it into g_waiters.
struct Waiter {
    std::condition_variable Wake;
    PVOID* Objects;
    ULONG Count;
    Waiter* Prev;
    Waiter* Next;
};
Waiter* g_waiters = nullptr;  // under g_dispatcherLock

DISPATCHER_HEADER* Header(PVOID object) { return static_cast<DISPATCHER_HEADER*>(object); }

// Wakes each waiter that lists the object, once even if it is listed several times. Every such
// waiter re-checks its own wait, so for a synchronization event all are woken but only the first
// to retake the lock consumes the event.
void WakeWaitersLocked(PVOID object) {
    for (Waiter* w = g_waiters; w; w = w->Next)
        for (ULONG i = 0; i < w->Count; ++i)
            if (w->Objects[i] == object) {
                w->Wake.notify_one();
                break;
            }
}

bool HasWaitersLocked(PVOID object) {
    for (Waiter* w = g_waiters; w; w = w->Next)
        for (ULONG i = 0; i < w->Count; ++i)
            if (w->Objects[i] == object) return true;
    return false;
}

// A mutex also counts as signalled for the thread that owns it, which makes recursive acquisition
// succeed. Any other type value ends the process, which catches waits on uninitialised memory.
bool IsSignalledLocked(PVOID object, PKTHREAD thread) {
    DISPATCHER_HEADER* h = Header(object);
    switch (h->Type) {
        case EventNotificationObject:
        case EventSynchronizationObject:
        case SemaphoreObject:
        case ThreadObject:
            return h->SignalState > 0;
        case MutantObject:
            return h->SignalState > 0 || static_cast<PKMUTANT>(object)->OwnerThread == thread;
        default:
            SvBugCheck("wait on an object that is not an initialised dispatcher object");
    }
}

// A mutex's SignalState is 1 when free and drops by one for each acquisition. If its owner waits
// twice, it goes from 1 to 0 to -1, and KeReleaseMutex climbs back one step at a time.
void ConsumeLocked(PVOID object, PKTHREAD thread) {
    DISPATCHER_HEADER* h = Header(object);
    switch (h->Type) {
        case EventSynchronizationObject:
            h->SignalState = 0;
            break;
        case SemaphoreObject:
            h->SignalState--;
            break;
        case MutantObject:
            h->SignalState--;
            static_cast<PKMUTANT>(object)->OwnerThread = thread;
            break;
        default:
            break;  // notification events and threads stay signalled
    }
}

using Clock = std::chrono::steady_clock;

LONGLONG SystemTimeNow() {
    using namespace std::chrono;
    const auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
    return since1970 + 116444736000000000LL;  // 1601 -> 1970 in 100-ns units
}

// Turns a Windows time-out into a deadline; nullopt waits forever.
std::optional<Clock::time_point> Deadline(PLARGE_INTEGER timeout) {
    if (!timeout) return std::nullopt;
    // A positive (absolute) time is turned into a relative one. A time already past becomes 0, so
    // wait_until times out at once and the loop makes its final check. For example, -10,000,000 is
    // a one-second deadline.
    LONGLONG ticks = timeout->QuadPart;
    if (ticks > 0) {
        const LONGLONG remaining = ticks - SystemTimeNow();
        ticks = remaining > 0 ? -remaining : 0;
    }
    // About 29 years: treat anything longer as forever rather than overflow.
    constexpr LONGLONG kForever = 10'000'000LL * 3600 * 24 * 365 * 29;
    if (ticks < -kForever) return std::nullopt;
    return Clock::now() + std::chrono::nanoseconds(-ticks * 100);
}

void CheckMayWait(const char* what, PLARGE_INTEGER timeout) {
    // Polling never blocks, so it is allowed at any IRQL; only a blocking wait at DISPATCH_LEVEL
    // or above ends the process.
    const bool polls = timeout && timeout->QuadPart == 0;
    if (!polls && KeGetCurrentIrql() >= DISPATCH_LEVEL) SvBugCheck(what);
}

// For a wait-any, the first signalled object wins, so lower indices take priority. For a wait-all,
// every object is checked before any is consumed, and all of this runs under the dispatcher lock,
// so a wait-all takes either everything or nothing.
bool TrySatisfyLocked(ULONG count, PVOID* objects, WAIT_TYPE waitType, PKTHREAD self, NTSTATUS* result) {
    if (waitType == WaitAny) {
        for (ULONG i = 0; i < count; ++i)
            if (IsSignalledLocked(objects[i], self)) {
                ConsumeLocked(objects[i], self);
                *result = STATUS_WAIT_0 + NTSTATUS(i);
                return true;
            }
        return false;
    }
    for (ULONG i = 0; i < count; ++i)
        if (!IsSignalledLocked(objects[i], self)) return false;
    for (ULONG i = 0; i < count; ++i) ConsumeLocked(objects[i], self);
    *result = STATUS_WAIT_0;
    return true;
}

NTSTATUS WaitObjects(ULONG count, PVOID* objects, WAIT_TYPE waitType, PLARGE_INTEGER timeout) {
    const PKTHREAD self = KeGetCurrentThread();
    const auto deadline = Deadline(timeout);
    const bool poll = timeout && timeout->QuadPart == 0;

    std::unique_lock<std::mutex> lock(g_dispatcherLock);
    Waiter waiter{{}, objects, count, nullptr, nullptr};
    bool registered = false;
    bool timedOut = false;
    NTSTATUS result = STATUS_TIMEOUT;
    for (;;) {
        // Checked once more after a time-out: a signal may have raced with it.
        if (TrySatisfyLocked(count, objects, waitType, self, &result)) break;
        if (poll || timedOut) break;
        // The waiter joins the list only after a failed check, and still under the lock. A
        // signaller needs the same lock to change state and wake waiters, so a signal cannot slip
        // between the check and the sleep. The loop also absorbs spurious wake-ups.
        if (!registered) {
            waiter.Next = g_waiters;
            if (g_waiters) g_waiters->Prev = &waiter;
            g_waiters = &waiter;
            registered = true;
        }
        if (deadline)
            timedOut = waiter.Wake.wait_until(lock, *deadline) == std::cv_status::timeout;
        else
            waiter.Wake.wait(lock);
    }
    // The waiter lives on this stack frame, so it must be unlinked before returning, or later
    // signals would touch a dead frame.
    if (registered) {
        if (waiter.Prev) waiter.Prev->Next = waiter.Next;
        else g_waiters = waiter.Next;
        if (waiter.Next) waiter.Next->Prev = waiter.Prev;
    }
    return result;
}

void InitHeaderLocked(DISPATCHER_HEADER* h, UCHAR type, LONG state, const char* what) {
    // Re-initialising an object that a thread is waiting on ends the process. The header fields
    // other than Type and SignalState are zeroed.
    if (HasWaitersLocked(h)) SvBugCheck(what);
    h->Type = type;
    h->Signalling = 0;
    h->Size = 0;
    h->Reserved = 0;
    h->SignalState = state;
    InitializeListHead(&h->WaitListHead);
}

}  // namespace

namespace svk {
void SignalThreadObject(PKTHREAD Thread) {
    std::lock_guard<std::mutex> lock(g_dispatcherLock);
    // Thread objects are never consumed, so once set, every present and later wait on the thread
    // succeeds.
    Thread->Header.SignalState = 1;
    WakeWaitersLocked(Thread);
}
}  // namespace svk

// ---------------------------------------------------------------------------
void KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State) {
    std::lock_guard<std::mutex> lock(g_dispatcherLock);
    InitHeaderLocked(&Event->Header,
                     Type == NotificationEvent ? EventNotificationObject : EventSynchronizationObject,
                     State ? 1 : 0, "KeInitializeEvent on an event that threads wait on");
}

LONG KeSetEvent(PRKEVENT Event, KPRIORITY, BOOLEAN) {
    std::lock_guard<std::mutex> lock(g_dispatcherLock);
    const LONG previous = Event->Header.SignalState;
    // Sets the state to 1 for both event types; the type only matters when a waiter consumes the
    // event. Increment and Wait are ignored.
    Event->Header.SignalState = 1;
    WakeWaitersLocked(Event);
    return previous;
}

LONG KeResetEvent(PRKEVENT Event) {
    std::lock_guard<std::mutex> lock(g_dispatcherLock);
    const LONG previous = Event->Header.SignalState;
    // The state only goes down here, so no waiter needs waking.
    Event->Header.SignalState = 0;
    return previous;
}

void KeClearEvent(PRKEVENT Event) { (void)KeResetEvent(Event); }

LONG KeReadStateEvent(PRKEVENT Event) {
    std::lock_guard<std::mutex> lock(g_dispatcherLock);
    return Event->Header.SignalState;
}

void KeInitializeSemaphore(PRKSEMAPHORE Semaphore, LONG Count, LONG Limit) {
    // The range is checked before the lock is taken, so a bad count ends the process without
    // touching the header.
    if (Limit <= 0 || Count < 0 || Count > Limit) SvBugCheck("KeInitializeSemaphore with a count outside 0..limit");
    std::lock_guard<std::mutex> lock(g_dispatcherLock);
    InitHeaderLocked(&Semaphore->Header, SemaphoreObject, Count,
                     "KeInitializeSemaphore on a semaphore that threads wait on");
    Semaphore->Limit = Limit;
}

LONG KeReleaseSemaphore(PRKSEMAPHORE Semaphore, KPRIORITY, LONG Adjustment, BOOLEAN) {
    LONG previous;
    {
        std::lock_guard<std::mutex> lock(g_dispatcherLock);
        previous = Semaphore->Header.SignalState;
        // Comparing against Limit - previous avoids overflowing previous + Adjustment. With a
        // limit of 3 and a count of 2, an adjustment of 2 exceeds 1 and raises. An adjustment of
        // zero or less raises too. Jumping out of the block releases the dispatcher lock before
        // the exception is thrown.
        if (Adjustment <= 0 || Adjustment > Semaphore->Limit - previous) goto exceeded;
        Semaphore->Header.SignalState = previous + Adjustment;
        WakeWaitersLocked(Semaphore);
        return previous;
    }
exceeded:
    ExRaiseStatus(STATUS_SEMAPHORE_LIMIT_EXCEEDED);
}

LONG KeReadStateSemaphore(PRKSEMAPHORE Semaphore) {
    std::lock_guard<std::mutex> lock(g_dispatcherLock);
    return Semaphore->Header.SignalState;
}

void KeInitializeMutex(PRKMUTEX Mutex, ULONG) {
    std::lock_guard<std::mutex> lock(g_dispatcherLock);
    InitHeaderLocked(&Mutex->Header, MutantObject, 1, "KeInitializeMutex on a mutex that threads wait on");
    InitializeListHead(&Mutex->MutantListEntry);
    Mutex->OwnerThread = nullptr;
    Mutex->Abandoned = FALSE;
    Mutex->ApcDisable = 1;
}

LONG KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN) {
    const PKTHREAD self = KeGetCurrentThread();
    std::lock_guard<std::mutex> lock(g_dispatcherLock);
    if (Mutex->OwnerThread != self) SvBugCheck("KeReleaseMutex by a thread that does not own it (MUTEX_NOT_OWNED)");
    const LONG previous = Mutex->Header.SignalState;
    // Only the release that brings the state back to 1 frees the mutex and wakes waiters. With a
    // state of -1 (two acquisitions), the first release returns -1 and leaves the owner in place.
    if (++Mutex->Header.SignalState == 1) {
        Mutex->OwnerThread = nullptr;
        WakeWaitersLocked(Mutex);
    }
    return previous;
}

LONG KeReadStateMutex(PRKMUTEX Mutex) {
    std::lock_guard<std::mutex> lock(g_dispatcherLock);
    return Mutex->Header.SignalState;
}

NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Timeout) {
    CheckMayWait("KeWaitForSingleObject at DISPATCH_LEVEL (IRQL_NOT_LESS_OR_EQUAL)", Timeout);
    PVOID objects[1] = {Object};
    return WaitObjects(1, objects, WaitAny, Timeout);
}

NTSTATUS KeWaitForMultipleObjects(ULONG Count, PVOID Object[], WAIT_TYPE WaitType, KWAIT_REASON,
                                  KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Timeout, PKWAIT_BLOCK WaitBlockArray) {
    CheckMayWait("KeWaitForMultipleObjects at DISPATCH_LEVEL (IRQL_NOT_LESS_OR_EQUAL)", Timeout);
    if (Count == 0 || Count > MAXIMUM_WAIT_OBJECTS) SvBugCheck("KeWaitForMultipleObjects count (MAXIMUM_WAIT_OBJECTS_EXCEEDED)");
    // Only the presence of WaitBlockArray is checked; its contents are never used.
    if (Count > THREAD_WAIT_OBJECTS && !WaitBlockArray)
        SvBugCheck("KeWaitForMultipleObjects over 3 objects without a wait block array");
    return WaitObjects(Count, Object, WaitType, Timeout);
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Interval) {
    CheckMayWait("KeDelayExecutionThread at DISPATCH_LEVEL (IRQL_NOT_LESS_OR_EQUAL)", Interval);
    // A null Interval yields no deadline and returns at once, and a zero or past Interval gives a
    // deadline of now.
    if (const auto deadline = Deadline(Interval)) std::this_thread::sleep_until(*deadline);
    return STATUS_SUCCESS;
}

void KeQuerySystemTime(PLARGE_INTEGER CurrentTime) { CurrentTime->QuadPart = SystemTimeNow(); }

ULONGLONG KeQueryInterruptTime() {
    // Counts 100-ns units since the steady clock's own epoch, so only differences between readings
    // are meaningful.
    return ULONGLONG(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count() / 100);
}

LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER PerformanceFrequency) {
    // The 10 MHz frequency matches the 100-ns units of KeQueryInterruptTime, so the counter is
    // simply the interrupt time.
    if (PerformanceFrequency) PerformanceFrequency->QuadPart = 10'000'000;
    LARGE_INTEGER now;
    now.QuadPart = LONGLONG(KeQueryInterruptTime());
    return now;
}
