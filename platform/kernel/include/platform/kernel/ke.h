// Kernel core: IRQL, spin locks, interlocked operations, doubly-linked lists,
// dispatcher objects (events, semaphores, mutexes, threads) and waits, time.
//
// Waits block the calling thread for real. Every dispatcher object begins
// with a DISPATCHER_HEADER; waits and signals go through one dispatcher lock
// inside the stand-in, which is never held while calling out of it.
#pragma once

#include <platform/base.h>

#define SV_NODISCARD [[nodiscard]]

// ---------------------------------------------------------------------------
// IRQL. The stand-in keeps a per-thread IRQL so that waiting with a time-out
// at DISPATCH_LEVEL or above (a bug check on Windows) is caught: the process
// aborts with a message naming the call.
typedef UCHAR KIRQL;
typedef KIRQL* PKIRQL;
#define PASSIVE_LEVEL 0
#define APC_LEVEL 1
#define DISPATCH_LEVEL 2
#define HIGH_LEVEL 31

KIRQL KeGetCurrentIrql();
void KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql);
void KeLowerIrql(KIRQL NewIrql);
KIRQL KeRaiseIrqlToDpcLevel();

typedef CHAR KPROCESSOR_MODE;
enum _MODE { KernelMode = 0, UserMode = 1 };
typedef LONG KPRIORITY;
#define IO_NO_INCREMENT 0
#define EVENT_INCREMENT 1
#define SEMAPHORE_INCREMENT 1
#define LOW_REALTIME_PRIORITY 16

typedef enum _KWAIT_REASON {
    Executive = 0,
    FreePage,
    PageIn,
    PoolAllocation,
    DelayExecution,
    Suspended,
    UserRequest,
} KWAIT_REASON;

typedef enum _WAIT_TYPE { WaitAll = 0, WaitAny = 1 } WAIT_TYPE;

// ---------------------------------------------------------------------------
// Spin locks: a real busy lock (it yields after a short spin, since a
// preempted holder is likely on a loaded test machine). Acquiring raises the
// thread's IRQL to DISPATCH_LEVEL; releasing restores the saved IRQL.
typedef ULONG_PTR KSPIN_LOCK;
typedef KSPIN_LOCK* PKSPIN_LOCK;

void KeInitializeSpinLock(PKSPIN_LOCK SpinLock);
void KeAcquireSpinLock_(PKSPIN_LOCK SpinLock, PKIRQL OldIrql);
#define KeAcquireSpinLock(SpinLock, OldIrql) KeAcquireSpinLock_((SpinLock), (OldIrql))
void KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql);
void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock);
void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock);

// ---------------------------------------------------------------------------
// Interlocked operations on 32-bit values and pointers; all are full barriers.
inline LONG InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comparand) {
    __atomic_compare_exchange_n(Destination, &Comparand, Exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return Comparand;  // the initial value, whether or not it was replaced
}
inline LONG InterlockedExchange(LONG volatile* Target, LONG Value) {
    return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedIncrement(LONG volatile* Addend) {
    return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(LONG volatile* Addend) {
    return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(LONG volatile* Addend, LONG Value) {
    return __atomic_fetch_add(Addend, Value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedOr(LONG volatile* Destination, LONG Value) {
    return __atomic_fetch_or(Destination, Value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedAnd(LONG volatile* Destination, LONG Value) {
    return __atomic_fetch_and(Destination, Value, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedExchangePointer(PVOID volatile* Target, PVOID Value) {
    return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* Destination, PVOID Exchange,
                                               PVOID Comparand) {
    __atomic_compare_exchange_n(Destination, &Comparand, Exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return Comparand;
}

// Plain loads and stores that another thread may race with, without ordering:
// a reader sees the old or the new value, never a torn one.
inline SHORT ReadNoFence16(SHORT const volatile* Source) {
    return __atomic_load_n(Source, __ATOMIC_RELAXED);
}
inline void WriteNoFence16(SHORT volatile* Destination, SHORT Value) {
    __atomic_store_n(Destination, Value, __ATOMIC_RELAXED);
}
inline LONG ReadNoFence(LONG const volatile* Source) {
    return __atomic_load_n(Source, __ATOMIC_RELAXED);
}
inline void WriteNoFence(LONG volatile* Destination, LONG Value) {
    __atomic_store_n(Destination, Value, __ATOMIC_RELAXED);
}
inline USHORT ReadUShortNoFence(USHORT const volatile* Source) {
    return __atomic_load_n(Source, __ATOMIC_RELAXED);
}
inline void WriteUShortNoFence(USHORT volatile* Destination, USHORT Value) {
    __atomic_store_n(Destination, Value, __ATOMIC_RELAXED);
}
inline ULONG ReadULongNoFence(ULONG const volatile* Source) {
    return __atomic_load_n(Source, __ATOMIC_RELAXED);
}
inline void WriteULongNoFence(ULONG volatile* Destination, ULONG Value) {
    __atomic_store_n(Destination, Value, __ATOMIC_RELAXED);
}

// ---------------------------------------------------------------------------
// Doubly-linked lists with a head entry.
typedef struct _LIST_ENTRY {
    struct _LIST_ENTRY* Flink;
    struct _LIST_ENTRY* Blink;
} LIST_ENTRY, *PLIST_ENTRY;

inline void InitializeListHead(PLIST_ENTRY ListHead) {
    ListHead->Flink = ListHead->Blink = ListHead;
}
inline BOOLEAN IsListEmpty(const LIST_ENTRY* ListHead) { return ListHead->Flink == ListHead; }
// Returns TRUE when the list is empty afterwards.
inline BOOLEAN RemoveEntryList(PLIST_ENTRY Entry) {
    PLIST_ENTRY Flink = Entry->Flink;
    PLIST_ENTRY Blink = Entry->Blink;
    Blink->Flink = Flink;
    Flink->Blink = Blink;
    return Flink == Blink;
}
inline PLIST_ENTRY RemoveHeadList(PLIST_ENTRY ListHead) {
    PLIST_ENTRY Entry = ListHead->Flink;
    RemoveEntryList(Entry);
    return Entry;
}
inline PLIST_ENTRY RemoveTailList(PLIST_ENTRY ListHead) {
    PLIST_ENTRY Entry = ListHead->Blink;
    RemoveEntryList(Entry);
    return Entry;
}
inline void InsertTailList(PLIST_ENTRY ListHead, PLIST_ENTRY Entry) {
    PLIST_ENTRY Blink = ListHead->Blink;
    Entry->Flink = ListHead;
    Entry->Blink = Blink;
    Blink->Flink = Entry;
    ListHead->Blink = Entry;
}
inline void InsertHeadList(PLIST_ENTRY ListHead, PLIST_ENTRY Entry) {
    PLIST_ENTRY Flink = ListHead->Flink;
    Entry->Flink = Flink;
    Entry->Blink = ListHead;
    Flink->Blink = Entry;
    ListHead->Flink = Entry;
}

// The interlocked forms take the given spin lock around the operation. The
// insertions return the previous first entry, or NULL when the list was
// empty; ExInterlockedRemoveHeadList returns NULL when the list is empty.
PLIST_ENTRY ExInterlockedInsertHeadList(PLIST_ENTRY ListHead, PLIST_ENTRY ListEntry,
                                        PKSPIN_LOCK Lock);
PLIST_ENTRY ExInterlockedInsertTailList(PLIST_ENTRY ListHead, PLIST_ENTRY ListEntry,
                                        PKSPIN_LOCK Lock);
PLIST_ENTRY ExInterlockedRemoveHeadList(PLIST_ENTRY ListHead, PKSPIN_LOCK Lock);

// ---------------------------------------------------------------------------
// Dispatcher objects. Header types keep their Windows values.
enum _KOBJECTS {
    EventNotificationObject = 0,
    EventSynchronizationObject = 1,
    MutantObject = 2,
    SemaphoreObject = 5,
    ThreadObject = 6,
};

typedef struct _DISPATCHER_HEADER {
    UCHAR Type;  // _KOBJECTS
    UCHAR Signalling;
    UCHAR Size;
    UCHAR Reserved;
    LONG SignalState;  // read and written only under the dispatcher lock
    LIST_ENTRY WaitListHead;  // kept for the shape; waiters live inside the stand-in
} DISPATCHER_HEADER;

typedef enum _EVENT_TYPE { NotificationEvent = 0, SynchronizationEvent = 1 } EVENT_TYPE;

typedef struct _KEVENT {
    DISPATCHER_HEADER Header;
} KEVENT, *PKEVENT, *PRKEVENT;

typedef struct _KSEMAPHORE {
    DISPATCHER_HEADER Header;
    LONG Limit;
} KSEMAPHORE, *PKSEMAPHORE, *PRKSEMAPHORE;

typedef struct _KTHREAD* PKTHREAD;
typedef struct _KMUTANT {
    DISPATCHER_HEADER Header;
    LIST_ENTRY MutantListEntry;
    PKTHREAD OwnerThread;  // NULL while free
    BOOLEAN Abandoned;
    UCHAR ApcDisable;
} KMUTANT, *PKMUTANT, KMUTEX, *PKMUTEX, *PRKMUTEX;

typedef struct _KWAIT_BLOCK {
    LIST_ENTRY WaitListEntry;
    PKTHREAD Thread;
    PVOID Object;
    struct _KWAIT_BLOCK* NextWaitBlock;
    USHORT WaitKey;
    UCHAR WaitType;
    UCHAR BlockState;
} KWAIT_BLOCK, *PKWAIT_BLOCK;
#define THREAD_WAIT_OBJECTS 3
#define MAXIMUM_WAIT_OBJECTS 64

// Events. KeSetEvent/KeResetEvent return the previous state. Setting a
// synchronization event releases exactly one waiter (which consumes it) or
// leaves it signalled until one comes; a notification event releases all.
void KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State);
LONG KeSetEvent(PRKEVENT Event, KPRIORITY Increment, BOOLEAN Wait);
LONG KeResetEvent(PRKEVENT Event);
void KeClearEvent(PRKEVENT Event);
LONG KeReadStateEvent(PRKEVENT Event);

// Semaphores. Initialising again is allowed while no thread waits on it
// (the stand-in aborts when one does). Releasing past the limit raises
// STATUS_SEMAPHORE_LIMIT_EXCEEDED (as SvRaisedStatus, see below) and leaves
// the count unchanged. KeReleaseSemaphore returns the previous count.
void KeInitializeSemaphore(PRKSEMAPHORE Semaphore, LONG Count, LONG Limit);
LONG KeReleaseSemaphore(PRKSEMAPHORE Semaphore, KPRIORITY Increment, LONG Adjustment, BOOLEAN Wait);
LONG KeReadStateSemaphore(PRKSEMAPHORE Semaphore);

// Mutexes: recursive for their owner; KeReleaseMutex returns the previous
// state. Releasing a mutex the caller does not own aborts (a bug check).
void KeInitializeMutex(PRKMUTEX Mutex, ULONG Level);
LONG KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN Wait);
LONG KeReadStateMutex(PRKMUTEX Mutex);

// Waits. Timeout: NULL waits forever; negative is relative (100-ns units);
// positive is absolute system time (KeQuerySystemTime); zero polls.
// Returns STATUS_WAIT_0 + index of the object that satisfied a wait-any
// (the lowest such index when several are signalled), STATUS_WAIT_0 for a
// satisfied wait-all, or STATUS_TIMEOUT. A satisfied wait consumes what it
// took: a synchronization event is reset, a semaphore loses one count, a
// mutex is acquired; notification events and thread objects stay signalled.
// Alertable waits are accepted but no APC is ever delivered.
// KeWaitForMultipleObjects needs WaitBlockArray when Count exceeds
// THREAD_WAIT_OBJECTS (it is otherwise unused); Count is at most 64.
SV_NODISCARD NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON WaitReason,
                                            KPROCESSOR_MODE WaitMode, BOOLEAN Alertable,
                                            PLARGE_INTEGER Timeout);
SV_NODISCARD NTSTATUS KeWaitForMultipleObjects(ULONG Count, PVOID Object[], WAIT_TYPE WaitType,
                                               KWAIT_REASON WaitReason, KPROCESSOR_MODE WaitMode,
                                               BOOLEAN Alertable, PLARGE_INTEGER Timeout,
                                               PKWAIT_BLOCK WaitBlockArray);
#define KeWaitForMutexObject KeWaitForSingleObject

// Sleeps for Interval (negative: relative 100-ns units; positive: absolute
// system time). Returns STATUS_SUCCESS.
SV_NODISCARD NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE WaitMode, BOOLEAN Alertable,
                                             PLARGE_INTEGER Interval);

// ---------------------------------------------------------------------------
// Time. System time counts 100 ns since 1601-01-01 UTC. The performance
// counter and the interrupt time run on a monotonic clock; the counter's
// frequency is 10 MHz.
void KeQuerySystemTime(PLARGE_INTEGER CurrentTime);
ULONGLONG KeQueryInterruptTime();
LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER PerformanceFrequency);

// ---------------------------------------------------------------------------
// Raised statuses (ExRaiseStatus and the kernel's own raises, such as a
// semaphore released past its limit) are thrown as this C++ exception. Left
// uncaught it ends the process, as an unhandled raise bug-checks Windows.
struct SvRaisedStatus {
    NTSTATUS Status;
};
[[noreturn]] void ExRaiseStatus(NTSTATUS Status);

// Ends the process with a bug-check style message: the stand-ins use it for
// misuse that Windows answers with a bug check.
[[noreturn]] void SvBugCheck(const char* What);
