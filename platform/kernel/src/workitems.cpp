// Work items on system worker threads. Workers are started on demand, so a
// work item that waits for another never starves it.
#include "internal.h"

#include <condition_variable>
#include <deque>
#include <thread>

// Queued is read and written only under the pool's Lock. IoQueueWorkItem sets it, and the worker
// clears it before the routine runs, so a routine may queue its own item again or free it.
struct _IO_WORKITEM {
    PDEVICE_OBJECT DeviceObject;
    PIO_WORKITEM_ROUTINE Routine;
    PVOID Context;
    bool Queued;
};

namespace {

// Idle counts workers blocked in the wait. Busy counts routines that are still running. Drained is
// notified when the queue is empty and Busy is zero, which is the condition SvIoDrainWorkItems
// waits for.
struct WorkerPool {
    std::mutex Lock;
    std::condition_variable Work;
    std::condition_variable Drained;
    std::deque<PIO_WORKITEM> Queue;
    unsigned Idle = 0;
    unsigned Busy = 0;
};
WorkerPool& Pool() {
    static WorkerPool* pool = new WorkerPool;  // workers outlive static destruction
    return *pool;
}

void WorkerLoop() {
    WorkerPool& p = Pool();
    std::unique_lock<std::mutex> lock(p.Lock);
    for (;;) {
        // Idle is raised before the wait and lowered after it, so IoQueueWorkItem can compare
        // waiting workers against queued items.
        ++p.Idle;
        p.Work.wait(lock, [&] { return !p.Queue.empty(); });
        --p.Idle;
        PIO_WORKITEM item = p.Queue.front();
        p.Queue.pop_front();
        ++p.Busy;
        // Take what the routine needs: it may free the item.
        const PDEVICE_OBJECT device = item->DeviceObject;
        const PIO_WORKITEM_ROUTINE routine = item->Routine;
        const PVOID context = item->Context;
        item->Queued = false;
        lock.unlock();
        routine(device, context);
        // Balances the reference that IoQueueWorkItem took, and comes only after the routine has
        // returned.
        ObDereferenceObject(device);
        lock.lock();
        --p.Busy;
        // Busy has already been lowered, so a drain waiter wakes only after both the routine and
        // the dereference are done.
        if (p.Queue.empty() && p.Busy == 0) p.Drained.notify_all();
    }
}

}  // namespace

PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT DeviceObject) {
    auto* item = static_cast<PIO_WORKITEM>(ExAllocatePoolWithTag(NonPagedPool, sizeof(IO_WORKITEM), SvFourCC("IoWk")));
    // Routine and Context stay null until the item is queued. The device is stored but not
    // referenced here.
    if (item) *item = {DeviceObject, nullptr, nullptr, false};
    return item;
}

void IoFreeWorkItem(PIO_WORKITEM IoWorkItem) {
    WorkerPool& p = Pool();
    {
        std::lock_guard<std::mutex> lock(p.Lock);
        // Queued is read under the lock because a worker may be clearing it at the same moment.
        if (IoWorkItem->Queued) SvBugCheck("IoFreeWorkItem on a queued work item");
    }
    ExFreePool(IoWorkItem);
}

void IoQueueWorkItem(PIO_WORKITEM IoWorkItem, PIO_WORKITEM_ROUTINE WorkerRoutine, WORK_QUEUE_TYPE, PVOID Context) {
    WorkerPool& p = Pool();
    ObReferenceObject(IoWorkItem->DeviceObject);  // kept until the routine returns
    std::lock_guard<std::mutex> lock(p.Lock);
    if (IoWorkItem->Queued) SvBugCheck("IoQueueWorkItem on a work item already queued");
    IoWorkItem->Routine = WorkerRoutine;
    IoWorkItem->Context = Context;
    IoWorkItem->Queued = true;
    p.Queue.push_back(IoWorkItem);
    // A new worker starts only when queued items outnumber idle workers. For example, with Idle 1
    // and two items queued, 1 < 2 starts a thread. With Idle 1 and one item, 1 < 1 starts none.
    if (p.Idle < p.Queue.size()) std::thread(WorkerLoop).detach();
    p.Work.notify_one();
}

void SvIoDrainWorkItems() {
    WorkerPool& p = Pool();
    std::unique_lock<std::mutex> lock(p.Lock);
    // Returns at once if nothing is queued or running. Otherwise it waits until a worker finds the
    // queue empty with no routine left running.
    p.Drained.wait(lock, [&] { return p.Queue.empty() && p.Busy == 0; });
}
