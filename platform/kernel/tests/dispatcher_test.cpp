// Events, semaphores, mutexes, waits and system threads, with real threads.
#include <platform/kernel.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A negative QuadPart makes the wait relative, in 100 ns units, so Relative(10'000) is 1 ms.
LARGE_INTEGER Relative(LONGLONG hundredNs) {
    LARGE_INTEGER t;
    t.QuadPart = -hundredNs;
    return t;
}

// A zero timeout never blocks. It returns STATUS_WAIT_0, consuming the signal where the object
// type does, or STATUS_TIMEOUT.
NTSTATUS Poll(PVOID object) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    return KeWaitForSingleObject(object, Executive, KernelMode, FALSE, &zero);
}

// A null timeout waits without limit.
NTSTATUS WaitForever(PVOID object) { return KeWaitForSingleObject(object, Executive, KernelMode, FALSE, nullptr); }

}  // namespace

TEST(Events, NotificationEventReleasesEveryWaiterAndStaysSignalled) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            EXPECT_EQ(WaitForever(&event), STATUS_WAIT_0);
            ++released;
        });
    // KeSetEvent returns the previous state, 0. Waiters that have not reached their wait yet still
    // pass, because a notification event stays signalled.
    EXPECT_EQ(KeSetEvent(&event, IO_NO_INCREMENT, FALSE), 0);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(released, 4);
    EXPECT_EQ(KeReadStateEvent(&event), 1);
    // KeResetEvent also returns the previous state, which is still 1 after every waiter went
    // through.
    EXPECT_EQ(KeResetEvent(&event), 1);
    EXPECT_EQ(Poll(&event), STATUS_TIMEOUT);
}

TEST(Events, SynchronizationEventReleasesOneWaiterPerSet) {
    KEVENT event;
    KeInitializeEvent(&event, SynchronizationEvent, FALSE);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            EXPECT_EQ(WaitForever(&event), STATUS_WAIT_0);
            ++released;
        });
    // Set i must raise the release count to exactly i, even while more waiters remain blocked.
    for (int i = 1; i <= 3; ++i) {
        KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
        // Each set lets exactly one waiter through, then the event is consumed.
        while (released < i) std::this_thread::yield();
        LARGE_INTEGER brief = Relative(20'000);  // 2 ms: room for a wrong second release
        EXPECT_EQ(KeDelayExecutionThread(KernelMode, FALSE, &brief), STATUS_SUCCESS);
        EXPECT_EQ(released, i);
    }
    for (auto& t : waiters) t.join();
    // Three sets were each consumed by one of the three waiters, so nothing is left signalled.
    EXPECT_EQ(KeReadStateEvent(&event), 0);
}

TEST(Events, SetBeforeWaitIsConsumedByTheFirstWait) {
    KEVENT event;
    // The event starts signalled, so the first poll takes the signal and the second finds nothing.
    KeInitializeEvent(&event, SynchronizationEvent, TRUE);
    EXPECT_EQ(Poll(&event), STATUS_WAIT_0);
    EXPECT_EQ(Poll(&event), STATUS_TIMEOUT);
}

TEST(Waits, RelativeTimeoutExpires) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    LARGE_INTEGER timeout = Relative(10'000);  // 1 ms
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
}

// A positive QuadPart is an absolute time, and 10'000'000 units is one second. A deadline already
// passed acts as a poll: the single count is taken by the first wait, and the second wait times
// out.
TEST(Waits, AbsoluteTimeInThePastPolls) {
    KSEMAPHORE semaphore;
    KeInitializeSemaphore(&semaphore, 1, 1);
    LARGE_INTEGER past;
    KeQuerySystemTime(&past);
    past.QuadPart -= 10'000'000;
    EXPECT_EQ(KeWaitForSingleObject(&semaphore, Executive, KernelMode, FALSE, &past), STATUS_WAIT_0);
    EXPECT_EQ(KeWaitForSingleObject(&semaphore, Executive, KernelMode, FALSE, &past), STATUS_TIMEOUT);
}

// The transfer thread's pattern: wait for any of {semaphore, event} where the
// objects are signalled from other threads; the index names the object.
TEST(Waits, WaitAnyReturnsTheIndexOfTheSignalledObject) {
    // The semaphore starts at 0 with a limit of 3, and nothing is signalled before the wait, so
    // only the signaller's set can end it.
    KEVENT stop;
    KSEMAPHORE completed;
    KEVENT other;
    KeInitializeEvent(&stop, SynchronizationEvent, FALSE);
    KeInitializeEvent(&other, NotificationEvent, FALSE);
    KeInitializeSemaphore(&completed, 0, 3);
    PVOID objects[] = {&completed, &stop, &other};

    std::thread signaller([&] {
        LARGE_INTEGER brief = Relative(20'000);
        (void)KeDelayExecutionThread(KernelMode, FALSE, &brief);
        KeSetEvent(&stop, IO_NO_INCREMENT, FALSE);
    });
    // Index 1 in objects is stop.
    EXPECT_EQ(KeWaitForMultipleObjects(3, objects, WaitAny, Executive, KernelMode, FALSE, nullptr, nullptr),
              STATUS_WAIT_0 + 1);
    signaller.join();
    EXPECT_EQ(KeReadStateEvent(&stop), 0) << "a satisfied wait consumes the synchronization event";

    // The count goes from 0 to 2, and other is set too, so indexes 0 and 2 are both satisfiable.
    KeReleaseSemaphore(&completed, SEMAPHORE_INCREMENT, 2, FALSE);
    KeSetEvent(&other, IO_NO_INCREMENT, FALSE);
    // Both are signalled: the lowest index wins and takes one count.
    EXPECT_EQ(KeWaitForMultipleObjects(3, objects, WaitAny, Executive, KernelMode, FALSE, nullptr, nullptr),
              STATUS_WAIT_0);
    // 2 - 1 = 1.
    EXPECT_EQ(KeReadStateSemaphore(&completed), 1);
    // This takes the last count, leaving the semaphore at 0.
    EXPECT_EQ(KeWaitForMultipleObjects(3, objects, WaitAny, Executive, KernelMode, FALSE, nullptr, nullptr),
              STATUS_WAIT_0);
    // With the semaphore empty, only the notification event at index 2 is signalled.
    EXPECT_EQ(KeWaitForMultipleObjects(3, objects, WaitAny, Executive, KernelMode, FALSE, nullptr, nullptr),
              STATUS_WAIT_0 + 2);
    EXPECT_EQ(KeReadStateEvent(&other), 1) << "a notification event stays signalled";
}

TEST(Waits, WaitAllTakesEveryObjectAtOnce) {
    KEVENT a;
    KSEMAPHORE b;
    KeInitializeEvent(&a, SynchronizationEvent, TRUE);
    KeInitializeSemaphore(&b, 0, 1);
    PVOID objects[] = {&a, &b};
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    // a is signalled but b has no count, so the zero-timeout wait-all times out.
    EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAll, Executive, KernelMode, FALSE, &zero, nullptr),
              STATUS_TIMEOUT);
    EXPECT_EQ(KeReadStateEvent(&a), 1) << "an unsatisfied wait-all consumes nothing";
    // An increment of 0 and an adjustment of 1 give b one count, so both objects can now be taken
    // together.
    KeReleaseSemaphore(&b, 0, 1, FALSE);
    EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAll, Executive, KernelMode, FALSE, &zero, nullptr),
              STATUS_WAIT_0);
    // A satisfied wait-all takes the event's signal and the semaphore's count.
    EXPECT_EQ(KeReadStateEvent(&a), 0);
    EXPECT_EQ(KeReadStateSemaphore(&b), 0);
}

TEST(Semaphores, CountsAreConsumedOnePerWaitAcrossThreads) {
    KSEMAPHORE semaphore;
    // The limit of 3 bounds how far the producer may run ahead of the consumer.
    KeInitializeSemaphore(&semaphore, 0, 3);
    constexpr int kItems = 300;
    std::atomic<int> taken{0};
    std::thread consumer([&] {
        for (int i = 0; i < kItems; ++i) {
            EXPECT_EQ(WaitForever(&semaphore), STATUS_WAIT_0);
            ++taken;
        }
    });
    int released = 0;
    while (released < kItems) {
        // Keep within the limit: release only what the consumer has made room for.
        if (released - taken.load() < 3) {
            KeReleaseSemaphore(&semaphore, SEMAPHORE_INCREMENT, 1, FALSE);
            ++released;
        } else {
            std::this_thread::yield();
        }
    }
    consumer.join();
    EXPECT_EQ(taken, kItems);
    // All 300 releases were consumed, one per wait.
    EXPECT_EQ(KeReadStateSemaphore(&semaphore), 0);
}

TEST(Semaphores, ReleasePastTheLimitRaisesAndKeepsTheCount) {
    KSEMAPHORE semaphore;
    // Count 1, limit 2. The first release returns the previous count, 1, and lifts the count to
    // the limit.
    KeInitializeSemaphore(&semaphore, 1, 2);
    EXPECT_EQ(KeReleaseSemaphore(&semaphore, 0, 1, FALSE), 1);
    try {
        // 2 + 1 exceeds the limit of 2, so the call raises an SvRaisedStatus.
        KeReleaseSemaphore(&semaphore, 0, 1, FALSE);
        ADD_FAILURE() << "no raise";
    } catch (const SvRaisedStatus& raised) {
        EXPECT_EQ(raised.Status, STATUS_SEMAPHORE_LIMIT_EXCEEDED);
    }
    // The failed release leaves the count at 2.
    EXPECT_EQ(KeReadStateSemaphore(&semaphore), 2);
    // Initialising again while idle starts afresh with the new limit.
    KeInitializeSemaphore(&semaphore, 0, 3);
    // Returns the previous count, 0. The count is now 3, equal to the new limit, so one more
    // release raises.
    EXPECT_EQ(KeReleaseSemaphore(&semaphore, 0, 3, FALSE), 0);
    EXPECT_THROW(KeReleaseSemaphore(&semaphore, 0, 1, FALSE), SvRaisedStatus);
}

TEST(Mutexes, OwnerMayReacquireOthersWait) {
    KMUTEX mutex;
    KeInitializeMutex(&mutex, 0);
    // The second wait by the owner succeeds at once and adds a second hold.
    EXPECT_EQ(WaitForever(&mutex), STATUS_WAIT_0);
    EXPECT_EQ(WaitForever(&mutex), STATUS_WAIT_0);
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        EXPECT_EQ(WaitForever(&mutex), STATUS_WAIT_0);
        acquired = true;
        KeReleaseMutex(&mutex, FALSE);
    });
    // This drops one of the two holds, so the mutex stays owned by this thread.
    KeReleaseMutex(&mutex, FALSE);
    LARGE_INTEGER brief = Relative(20'000);
    (void)KeDelayExecutionThread(KernelMode, FALSE, &brief);
    EXPECT_FALSE(acquired) << "still held once";
    KeReleaseMutex(&mutex, FALSE);
    other.join();
    EXPECT_TRUE(acquired);
    // A state of 1 means the mutex is free after the other thread's release.
    EXPECT_EQ(KeReadStateMutex(&mutex), 1);
}

TEST(Mutexes, FastMutexExcludes) {
    FAST_MUTEX mutex;
    ExInitializeFastMutex(&mutex);
    // counter is a plain int, so the exact total 4 × 1000 = 4000 holds only if the fast mutex
    // excludes every increment.
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                ExAcquireFastMutex(&mutex);
                ++counter;
                ExReleaseFastMutex(&mutex);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 4000);
}

namespace {
// Go holds the thread at its start. Ran becomes 1 before the optional termination and 2 after it.
// Terminate chooses the path.
struct ThreadJob {
    KEVENT Go;
    std::atomic<int> Ran{0};
    bool Terminate = false;
};
void ThreadRoutine(PVOID context) {
    auto* job = static_cast<ThreadJob*>(context);
    (void)KeWaitForSingleObject(&job->Go, Executive, KernelMode, FALSE, nullptr);
    job->Ran = 1;
    // The test expects Ran to stay 1 on this path, so the thread ends inside this call.
    if (job->Terminate) PsTerminateSystemThread(STATUS_UNSUCCESSFUL);
    job->Ran = 2;
}
}  // namespace

TEST(SystemThreads, ThreadObjectIsSignalledWhenTheThreadEnds) {
    for (bool terminate : {false, true}) {
        ThreadJob job;
        job.Terminate = terminate;
        KeInitializeEvent(&job.Go, NotificationEvent, FALSE);
        HANDLE handle;
        ASSERT_EQ(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, ThreadRoutine, &job),
                  STATUS_SUCCESS);
        PVOID thread;
        ASSERT_EQ(ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, *PsThreadType, KernelMode, &thread, nullptr),
                  STATUS_SUCCESS);
        // The referenced object keeps the thread alive after its handle is closed.
        // ObDereferenceObject at the end of the loop releases it.
        EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
        // The thread is still blocked on Go, so its object is not signalled yet.
        EXPECT_EQ(Poll(thread), STATUS_TIMEOUT) << "running";

        KEVENT never;
        KeInitializeEvent(&never, NotificationEvent, FALSE);
        // The never-set event at index 0 means a result of index 1 can only come from the thread
        // ending.
        PVOID objects[] = {&never, thread};
        KeSetEvent(&job.Go, IO_NO_INCREMENT, FALSE);
        EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE, nullptr, nullptr),
                  STATUS_WAIT_0 + 1);
        EXPECT_EQ(job.Ran, terminate ? 1 : 2);
        // A routine that returns normally leaves STATUS_SUCCESS. PsTerminateSystemThread leaves
        // the status it was given.
        EXPECT_EQ(static_cast<PKTHREAD>(thread)->ExitStatus, terminate ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS);
        EXPECT_EQ(Poll(thread), STATUS_WAIT_0) << "stays signalled";
        ObDereferenceObject(thread);
    }
}

TEST(SystemThreads, HandlesAreCheckedAndThreadCreationCanFail) {
    PVOID object;
    // Lookup and close both report STATUS_INVALID_HANDLE for this value.
    EXPECT_EQ(ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(0x7FF0), 0, nullptr, KernelMode, &object, nullptr),
              STATUS_INVALID_HANDLE);
    EXPECT_EQ(ZwClose(reinterpret_cast<HANDLE>(0x7FF0)), STATUS_INVALID_HANDLE);

    // Injected failures on the "Thre" pool tag make PsCreateSystemThread return
    // STATUS_INSUFFICIENT_RESOURCES. Ran 0 shows the routine never started.
    SvPoolFailureScope failThreads({SvFourCC("Thre"), 0, 1});
    HANDLE handle = nullptr;
    ThreadJob job;
    EXPECT_EQ(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, ThreadRoutine, &job),
              STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(job.Ran, 0);
}

TEST(Delays, RelativeDelayWaitsAtLeastTheInterval) {
    const ULONGLONG before = KeQueryInterruptTime();
    LARGE_INTEGER interval = Relative(50'000);  // 5 ms
    EXPECT_EQ(KeDelayExecutionThread(KernelMode, FALSE, &interval), STATUS_SUCCESS);
    // Interrupt time is in the same 100 ns units, so 50'000 is the 5 ms asked for.
    EXPECT_GE(KeQueryInterruptTime() - before, 50'000u);
}

TEST(IrqlDeathTest, WaitingAtDispatchLevelIsABugCheck) {
    // Holding a spin lock raises the IRQL to DISPATCH_LEVEL. The blocking wait must then bug-check
    // with a message that mentions DISPATCH_LEVEL.
    EXPECT_DEATH(
        {
            KEVENT event;
            KeInitializeEvent(&event, NotificationEvent, FALSE);
            KSPIN_LOCK lock;
            KeInitializeSpinLock(&lock);
            KIRQL irql;
            KeAcquireSpinLock(&lock, &irql);
            (void)WaitForever(&event);
        },
        "DISPATCH_LEVEL");
}
