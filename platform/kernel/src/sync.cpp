// IRQL bookkeeping, spin locks, interlocked lists and the bug check.
#include <platform/kernel.h>

#include <cstdio>
#include <cstdlib>
#include <sched.h>

namespace {
// IRQL is tracked per thread, not per processor. Each thread starts at PASSIVE_LEVEL.
thread_local KIRQL t_irql = PASSIVE_LEVEL;
}

// Never returns: the reason goes to stderr and the process aborts.
void SvBugCheck(const char* What) {
    std::fprintf(stderr, "*** kernel stand-in bug check: %s\n", What);
    std::fflush(stderr);
    std::abort();
}

// Raises a C++ exception, so a caller that wants to recover must catch SvRaisedStatus.
void ExRaiseStatus(NTSTATUS Status) { throw SvRaisedStatus{Status}; }

KIRQL KeGetCurrentIrql() { return t_irql; }

void KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql) {
    // Raising to the current level is allowed; only a strictly lower target is rejected.
    if (NewIrql < t_irql) SvBugCheck("KeRaiseIrql to a lower IRQL (IRQL_NOT_GREATER_OR_EQUAL)");
    *OldIrql = t_irql;
    t_irql = NewIrql;
}

void KeLowerIrql(KIRQL NewIrql) {
    if (NewIrql > t_irql) SvBugCheck("KeLowerIrql to a higher IRQL (IRQL_NOT_LESS_OR_EQUAL)");
    t_irql = NewIrql;
}

KIRQL KeRaiseIrqlToDpcLevel() {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    return old;
}

void KeInitializeSpinLock(PKSPIN_LOCK SpinLock) { __atomic_store_n(SpinLock, 0, __ATOMIC_RELEASE); }

void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock) {
    for (unsigned spins = 0;; ++spins) {
        // The relaxed load lets waiters spin on reads and attempt the exchange only when the lock
        // looks free. After 64 failed rounds, every further round yields.
        if (__atomic_load_n(SpinLock, __ATOMIC_RELAXED) == 0 &&
            __atomic_exchange_n(SpinLock, 1, __ATOMIC_ACQUIRE) == 0)
            return;
        if (spins >= 64) sched_yield();  // the holder may have been preempted
    }
}

void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock) {
    // The exchange both releases the lock and detects a release of a lock that was not held.
    if (__atomic_exchange_n(SpinLock, 0, __ATOMIC_RELEASE) == 0)
        SvBugCheck("spin lock released while not held (SPIN_LOCK_NOT_OWNED)");
}

void KeAcquireSpinLock_(PKSPIN_LOCK SpinLock, PKIRQL OldIrql) {
    // Raises to DISPATCH_LEVEL, or stays higher, and saves the previous IRQL for
    // KeReleaseSpinLock.
    KeRaiseIrql(t_irql > DISPATCH_LEVEL ? t_irql : DISPATCH_LEVEL, OldIrql);
    KeAcquireSpinLockAtDpcLevel(SpinLock);
}

void KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql) {
    KeReleaseSpinLockFromDpcLevel(SpinLock);
    KeLowerIrql(NewIrql);
}

PLIST_ENTRY ExInterlockedInsertHeadList(PLIST_ENTRY ListHead, PLIST_ENTRY ListEntry, PKSPIN_LOCK Lock) {
    KIRQL irql;
    KeAcquireSpinLock(Lock, &irql);
    // Returns the entry that was first before the insert, or NULL when the list was empty.
    PLIST_ENTRY first = IsListEmpty(ListHead) ? nullptr : ListHead->Flink;
    InsertHeadList(ListHead, ListEntry);
    KeReleaseSpinLock(Lock, irql);
    return first;
}

PLIST_ENTRY ExInterlockedInsertTailList(PLIST_ENTRY ListHead, PLIST_ENTRY ListEntry, PKSPIN_LOCK Lock) {
    KIRQL irql;
    KeAcquireSpinLock(Lock, &irql);
    PLIST_ENTRY first = IsListEmpty(ListHead) ? nullptr : ListHead->Flink;
    InsertTailList(ListHead, ListEntry);
    KeReleaseSpinLock(Lock, irql);
    return first;
}

PLIST_ENTRY ExInterlockedRemoveHeadList(PLIST_ENTRY ListHead, PKSPIN_LOCK Lock) {
    KIRQL irql;
    KeAcquireSpinLock(Lock, &irql);
    // Returns NULL on an empty list rather than touching the head.
    PLIST_ENTRY entry = IsListEmpty(ListHead) ? nullptr : RemoveHeadList(ListHead);
    KeReleaseSpinLock(Lock, irql);
    return entry;
}
