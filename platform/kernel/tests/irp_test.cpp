// IRPs through a three-level device stack: completion order, STATUS_MORE_
// PROCESSING_REQUIRED, pending propagation, cancellation, device-control
// requests and work items.
#include <platform/kernel.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A bus device that queues every IRP and completes it later, from whatever
// thread calls CompleteNext (the test's "bus thread"), and honours cancel.
struct Bus {
    // Lock guards Queue. The cancel routine and CompleteNext both remove IRPs from it, possibly on
    // different threads.
    std::mutex Lock;
    std::deque<PIRP> Queue;
};
// SetUp sets this global because the dispatch and cancel routines receive no pointer to the
// fixture's Bus.
Bus* g_bus = nullptr;

void BusCancel(PDEVICE_OBJECT, PIRP Irp) {
    // The cancel spin lock is released first, at the IRQL saved in the IRP, before the bus lock is
    // taken.
    IoReleaseCancelSpinLock(Irp->CancelIrql);
    {
        std::lock_guard<std::mutex> lock(g_bus->Lock);
        // The IRP may already have been removed by CompleteNext. In that case nothing is erased,
        // but it is still completed as cancelled.
        for (auto it = g_bus->Queue.begin(); it != g_bus->Queue.end(); ++it)
            if (*it == Irp) {
                g_bus->Queue.erase(it);
                break;
            }
    }
    Irp->IoStatus.Status = STATUS_CANCELLED;
    Irp->IoStatus.Information = 0;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
}

// Everything happens under the cancel spin lock. An IRP whose Cancel flag was set before it
// arrived is completed at once and never queued.
NTSTATUS BusDispatch(PDEVICE_OBJECT, PIRP Irp) {
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    if (Irp->Cancel) {
        IoReleaseCancelSpinLock(irql);
        Irp->IoStatus.Status = STATUS_CANCELLED;
        IoCompleteRequest(Irp, IO_NO_INCREMENT);
        return STATUS_CANCELLED;
    }
    // The IRP is marked pending before it is queued, matching the STATUS_PENDING return.
    IoMarkIrpPending(Irp);
    {
        std::lock_guard<std::mutex> lock(g_bus->Lock);
        g_bus->Queue.push_back(Irp);
    }
    (void)IoSetCancelRoutine(Irp, BusCancel);
    IoReleaseCancelSpinLock(irql);
    return STATUS_PENDING;
}

// Completes the oldest queued IRP unless it is being cancelled.
bool CompleteNext(NTSTATUS status, ULONG_PTR information = 0) {
    PIRP irp;
    {
        std::lock_guard<std::mutex> lock(g_bus->Lock);
        if (g_bus->Queue.empty()) return false;
        irp = g_bus->Queue.front();
        // IoSetCancelRoutine returns the previous routine. Null means a cancel has claimed the
        // IRP, so it is left queued for BusCancel to remove, and CompleteNext reports false
        // without completing it.
        if (!IoSetCancelRoutine(irp, nullptr)) return false;  // the canceller owns it
        g_bus->Queue.pop_front();
    }
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return true;
}

NTSTATUS PassDown(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    // Skipping hands the lower device the same stack location this level received. The device
    // extension holds the lower device.
    IoSkipCurrentIrpStackLocation(Irp);
    auto* lower = *static_cast<PDEVICE_OBJECT*>(DeviceObject->DeviceExtension);
    return IoCallDriver(lower, Irp);
}

NTSTATUS BusEntry(PDRIVER_OBJECT Driver, PUNICODE_STRING) {
    Driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = BusDispatch;
    Driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = BusDispatch;
    return STATUS_SUCCESS;
}

NTSTATUS FilterEntry(PDRIVER_OBJECT Driver, PUNICODE_STRING) {
    // Every major function forwards, so the top device passes each request down unchanged.
    for (auto& slot : Driver->MajorFunction) slot = PassDown;
    return STATUS_SUCCESS;
}

// What each completion routine saw.
struct Seen {
    std::string Name;
    PDEVICE_OBJECT Device;
    NTSTATUS Status;
    BOOLEAN PendingReturned;
    BOOLEAN Cancel;
    std::thread::id Thread;
};
struct Trace {
    std::vector<Seen> Calls;
    NTSTATUS Answer = STATUS_SUCCESS;
    std::string StopAt;  // routine that returns STATUS_MORE_PROCESSING_REQUIRED
};
struct RoutineContext {
    Trace* trace;
    const char* name;
};

// Records what the routine saw. Cancel is read atomically because IoCancelIrp may set it from
// another thread.
NTSTATUS Record(PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID Context) {
    auto* c = static_cast<RoutineContext*>(Context);
    c->trace->Calls.push_back({c->name, DeviceObject, Irp->IoStatus.Status, Irp->PendingReturned,
                               __atomic_load_n(&Irp->Cancel, __ATOMIC_SEQ_CST), std::this_thread::get_id()});
    // Returning STATUS_MORE_PROCESSING_REQUIRED halts upward completion. The routine's owner must
    // then complete the IRP again or free it.
    if (c->trace->StopAt == c->name) return STATUS_MORE_PROCESSING_REQUIRED;
    // Routines that let completion go on must propagate pending, or the level above cannot see
    // that the request was pended.
    if (Irp->PendingReturned) IoMarkIrpPending(Irp);
    return STATUS_SUCCESS;
}

// Middle level: sets a completion routine and passes the IRP on.
RoutineContext* g_middleContext = nullptr;
NTSTATUS MiddleDispatch(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    // The next location gets the same parameters. Record is set to run on success, error and
    // cancel.
    IoCopyCurrentIrpStackLocationToNext(Irp);
    IoSetCompletionRoutine(Irp, Record, g_middleContext, TRUE, TRUE, TRUE);
    return IoCallDriver(*static_cast<PDEVICE_OBJECT*>(DeviceObject->DeviceExtension), Irp);
}
NTSTATUS MiddleEntry(PDRIVER_OBJECT Driver, PUNICODE_STRING) {
    for (auto& slot : Driver->MajorFunction) slot = MiddleDispatch;
    return STATUS_SUCCESS;
}

// Builds bus device ← middle ← top. Each upper device's extension holds the device that
// IoAttachDeviceToDeviceStack returned.
class IrpStack : public ::testing::Test {
protected:
    void SetUp() override {
        g_bus = &m_bus;
        g_middleContext = &m_middle;
        ASSERT_EQ(SvIoCreateDriver(u"\\Driver\\TestBus", BusEntry, &m_busDriver), STATUS_SUCCESS);
        ASSERT_EQ(SvIoCreateDriver(u"\\Driver\\TestMiddle", MiddleEntry, &m_middleDriver), STATUS_SUCCESS);
        ASSERT_EQ(SvIoCreateDriver(u"\\Driver\\TestTop", FilterEntry, &m_topDriver), STATUS_SUCCESS);
        ASSERT_EQ(IoCreateDevice(m_busDriver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &m_pdo), STATUS_SUCCESS);
        ASSERT_EQ(IoCreateDevice(m_middleDriver, sizeof(PDEVICE_OBJECT), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &m_middleDevice),
                  STATUS_SUCCESS);
        ASSERT_EQ(IoCreateDevice(m_topDriver, sizeof(PDEVICE_OBJECT), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &m_top),
                  STATUS_SUCCESS);
        *static_cast<PDEVICE_OBJECT*>(m_middleDevice->DeviceExtension) = IoAttachDeviceToDeviceStack(m_middleDevice, m_pdo);
        *static_cast<PDEVICE_OBJECT*>(m_top->DeviceExtension) = IoAttachDeviceToDeviceStack(m_top, m_pdo);
    }
    void TearDown() override {
        // IoDetachDevice takes the lower device. This first call removes the top from the middle,
        // and the next removes the middle from the bus.
        IoDetachDevice(m_middleDevice);
        IoDetachDevice(m_pdo);
        IoDeleteDevice(m_top);
        IoDeleteDevice(m_middleDevice);
        IoDeleteDevice(m_pdo);
        SvIoDeleteDriver(m_topDriver);
        SvIoDeleteDriver(m_middleDriver);
        SvIoDeleteDriver(m_busDriver);
        // An empty report means every pool allocation made during the test was freed, including
        // IRPs built by the I/O manager.
        EXPECT_EQ(m_checkpoint.LeakReport(), "");
        g_bus = nullptr;
    }

    // An IRP owned by the test, sent to the top with the test's own
    // completion routine; the IRP has exactly the stack's depth.
    PIRP Send(RoutineContext* top, NTSTATUS* returned) {
        // One location per device. The originator's routine is set in the location the top device
        // receives.
        PIRP irp = IoAllocateIrp(m_top->StackSize, FALSE);
        EXPECT_NE(irp, nullptr);
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        IoSetCompletionRoutine(irp, Record, top, TRUE, TRUE, TRUE);
        *returned = IoCallDriver(m_top, irp);
        return irp;
    }

    SvPoolCheckpoint m_checkpoint;
    Bus m_bus;
    Trace m_trace;
    RoutineContext m_middle{&m_trace, "middle"};
    RoutineContext m_origin{&m_trace, "origin"};
    PDRIVER_OBJECT m_busDriver = nullptr, m_middleDriver = nullptr, m_topDriver = nullptr;
    PDEVICE_OBJECT m_pdo = nullptr, m_middleDevice = nullptr, m_top = nullptr;
};

}  // namespace

TEST_F(IrpStack, AttachingStacksDevicesAndSizesTheirIrps) {
    EXPECT_EQ(m_pdo->StackSize, 1);
    EXPECT_EQ(m_middleDevice->StackSize, 2);
    EXPECT_EQ(m_top->StackSize, 3);
    EXPECT_EQ(IoGetAttachedDevice(m_pdo), m_top);
    EXPECT_EQ(m_middleDevice->DeviceObjectExtension->AttachedTo, m_pdo);
    EXPECT_TRUE(m_top->Flags & DO_DEVICE_INITIALIZING);
    // Each driver lists its own device.
    EXPECT_EQ(m_busDriver->DeviceObject, m_pdo);
    EXPECT_EQ(m_pdo->NextDevice, nullptr);
}

TEST_F(IrpStack, CompletionRunsRoutinesUpwardOnTheCompletingThread) {
    NTSTATUS returned;
    PIRP irp = Send(&m_origin, &returned);
    // StopAt is read only when Record runs, and nothing has completed yet, so setting it after
    // Send is enough.
    m_trace.StopAt = "origin";
    EXPECT_EQ(returned, STATUS_PENDING);
    // The bus pended the IRP, so no routine has run.
    EXPECT_TRUE(m_trace.Calls.empty());

    std::thread::id busThread;
    std::thread([&] {
        busThread = std::this_thread::get_id();
        // IoCompleteRequest runs every completion routine on the calling thread before it returns.
        EXPECT_TRUE(CompleteNext(STATUS_SUCCESS, 42));
    }).join();

    ASSERT_EQ(m_trace.Calls.size(), 2u);
    // The middle level's routine sees its own device; the originator, which
    // has no stack location of its own, sees none.
    EXPECT_EQ(m_trace.Calls[0].Name, "middle");
    EXPECT_EQ(m_trace.Calls[0].Device, m_middleDevice);
    EXPECT_TRUE(m_trace.Calls[0].PendingReturned) << "the bus pended it";
    EXPECT_EQ(m_trace.Calls[1].Name, "origin");
    EXPECT_EQ(m_trace.Calls[1].Device, nullptr);
    EXPECT_TRUE(m_trace.Calls[1].PendingReturned) << "passed up through the level without a routine";
    for (const auto& call : m_trace.Calls) EXPECT_EQ(call.Thread, busThread);
    // Information set by the bus is visible to the originator after completion.
    EXPECT_EQ(irp->IoStatus.Information, 42u);
    IoFreeIrp(irp);
}

TEST_F(IrpStack, MoreProcessingRequiredStopsCompletionUntilCompletedAgain) {
    // The middle routine stops completion, so the originator's routine must not run on the first
    // completion.
    m_trace.StopAt = "middle";
    NTSTATUS returned;
    PIRP irp = Send(&m_origin, &returned);
    ASSERT_TRUE(CompleteNext(STATUS_SUCCESS));
    ASSERT_EQ(m_trace.Calls.size(), 1u);
    EXPECT_EQ(m_trace.Calls[0].Name, "middle");

    // The middle level owns the IRP again and finishes it later.
    m_trace.StopAt = "origin";
    irp->IoStatus.Status = STATUS_DEVICE_DATA_ERROR;
    // Completing again resumes above the middle level, and the originator sees the status set
    // here.
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    ASSERT_EQ(m_trace.Calls.size(), 2u);
    EXPECT_EQ(m_trace.Calls[1].Name, "origin");
    EXPECT_EQ(m_trace.Calls[1].Status, STATUS_DEVICE_DATA_ERROR);
    IoFreeIrp(irp);
}

TEST_F(IrpStack, CompletionRoutinesRunOnlyForTheirConditions) {
    struct Case {
        BOOLEAN onSuccess, onError, onCancel;
        NTSTATUS status;
        bool cancel;
        bool expectCalled;
    };
    // Each row gives the three routine flags, the final status, whether the IRP is cancelled, and
    // whether Record must run. The last row shows that the success flag alone does not run the
    // routine for a cancelled IRP.
    const Case cases[] = {
        {TRUE, FALSE, FALSE, STATUS_SUCCESS, false, true},
        {TRUE, FALSE, FALSE, STATUS_UNSUCCESSFUL, false, false},
        {FALSE, TRUE, FALSE, STATUS_UNSUCCESSFUL, false, true},
        {FALSE, TRUE, FALSE, STATUS_SUCCESS, false, false},
        {FALSE, FALSE, TRUE, STATUS_CANCELLED, true, true},
        {TRUE, FALSE, FALSE, STATUS_CANCELLED, true, false},
    };
    for (const Case& c : cases) {
        Trace trace;
        RoutineContext context{&trace, "origin"};
        // One-location IRP straight to the bus.
        PIRP irp = IoAllocateIrp(1, FALSE);
        IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        IoSetCompletionRoutine(irp, Record, &context, c.onSuccess, c.onError, c.onCancel);
        trace.StopAt = "origin";
        EXPECT_EQ(IoCallDriver(m_pdo, irp), STATUS_PENDING);
        if (c.cancel) {
            // The bus has set its cancel routine, so IoCancelIrp finds it and returns TRUE.
            EXPECT_TRUE(IoCancelIrp(irp));
        } else {
            EXPECT_TRUE(CompleteNext(c.status));
        }
        EXPECT_EQ(trace.Calls.size(), c.expectCalled ? 1u : 0u) << "status " << std::hex << c.status;
        IoFreeIrp(irp);
    }
}

TEST_F(IrpStack, CancellingAPendingIrpCompletesItCancelled) {
    m_trace.StopAt = "origin";
    NTSTATUS returned;
    PIRP irp = Send(&m_origin, &returned);
    ASSERT_EQ(returned, STATUS_PENDING);
    EXPECT_TRUE(IoCancelIrp(irp));
    // BusCancel completed the IRP, so both the middle routine and the originator's ran, with
    // Cancel already set.
    ASSERT_EQ(m_trace.Calls.size(), 2u);
    EXPECT_EQ(m_trace.Calls[1].Status, STATUS_CANCELLED);
    EXPECT_TRUE(m_trace.Calls[1].Cancel);
    EXPECT_FALSE(CompleteNext(STATUS_SUCCESS)) << "the bus no longer holds it";

    // A second cancel finds no routine; the IRP is reusable afterwards.
    EXPECT_FALSE(IoCancelIrp(irp));
    // Reuse clears Cancel and resets CurrentLocation to StackCount + 1, the position of a freshly
    // allocated IRP.
    IoReuseIrp(irp, STATUS_SUCCESS);
    EXPECT_FALSE(irp->Cancel);
    EXPECT_EQ(irp->CurrentLocation, irp->StackCount + 1);
    IoFreeIrp(irp);
}

TEST_F(IrpStack, IrpCancelledBeforeItReachesTheBusIsCompletedAtOnce) {
    PIRP irp = IoAllocateIrp(1, FALSE);
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    Trace trace;
    RoutineContext context{&trace, "origin"};
    trace.StopAt = "origin";
    IoSetCompletionRoutine(irp, Record, &context, TRUE, TRUE, TRUE);
    // This sets Cancel but finds no cancel routine, so it returns FALSE. BusDispatch then sees the
    // flag and completes the IRP itself.
    EXPECT_FALSE(IoCancelIrp(irp)) << "no cancel routine yet";
    EXPECT_EQ(IoCallDriver(m_pdo, irp), STATUS_CANCELLED);
    ASSERT_EQ(trace.Calls.size(), 1u);
    EXPECT_EQ(trace.Calls[0].Status, STATUS_CANCELLED);
    IoFreeIrp(irp);
}

// Cancels race with completion from another thread: every IRP completes
// exactly once, either way.
TEST_F(IrpStack, CancelRacingCompletionCompletesEachIrpOnce) {
    constexpr int kIrps = 200;
    std::vector<PIRP> irps;
    std::vector<Trace> traces(kIrps);
    std::vector<RoutineContext> contexts;
    for (int i = 0; i < kIrps; ++i) contexts.push_back({&traces[i], "origin"});
    for (int i = 0; i < kIrps; ++i) {
        traces[i].StopAt = "origin";
        PIRP irp = IoAllocateIrp(1, FALSE);
        IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        IoSetCompletionRoutine(irp, Record, &contexts[i], TRUE, TRUE, TRUE);
        EXPECT_EQ(IoCallDriver(m_pdo, irp), STATUS_PENDING);
        irps.push_back(irp);
    }
    std::thread busThread([&] {
        for (int i = 0; i < kIrps; ++i) (void)CompleteNext(STATUS_SUCCESS);
    });
    // Each cancel races the bus thread for the same IRP. IoSetCancelRoutine decides the winner, so
    // exactly one path completes each IRP.
    for (PIRP irp : irps) (void)IoCancelIrp(irp);
    busThread.join();
    // Completes whatever the bus thread's fixed number of tries left queued. The loop ends at the
    // first false return.
    while (CompleteNext(STATUS_SUCCESS)) {
    }
    for (int i = 0; i < kIrps; ++i) {
        // Exactly one call per IRP, whichever path won.
        ASSERT_EQ(traces[i].Calls.size(), 1u) << i;
        const NTSTATUS s = traces[i].Calls[0].Status;
        EXPECT_TRUE(s == STATUS_SUCCESS || s == STATUS_CANCELLED);
        IoFreeIrp(irps[i]);
    }
}

TEST_F(IrpStack, DeviceControlRequestIsFreedAndSignalsItsCaller) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    UCHAR in[4] = {1, 2, 3, 4};
    UCHAR out[8] = {};
    // METHOD_BUFFERED: the bus sees a system buffer; output is copied back.
    const ULONG code = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);
    // FALSE makes this a plain device-control request. event and iosb are the caller's signal and
    // status after completion.
    PIRP irp = IoBuildDeviceIoControlRequest(code, m_top, in, sizeof(in), out, sizeof(out), FALSE, &event, &iosb);
    ASSERT_NE(irp, nullptr);
    EXPECT_EQ(IoGetNextIrpStackLocation(irp)->MajorFunction, IRP_MJ_DEVICE_CONTROL);
    m_trace.StopAt = "";
    EXPECT_EQ(IoCallDriver(m_top, irp), STATUS_PENDING);
    {
        std::lock_guard<std::mutex> lock(m_bus.Lock);
        // The front is read under the bus lock. The input has been copied into the system buffer,
        // and the bus overwrites its first six bytes as output.
        auto* buffer = static_cast<PUCHAR>(m_bus.Queue.front()->AssociatedIrp.SystemBuffer);
        EXPECT_EQ(buffer[3], 4);
        for (int i = 0; i < 6; ++i) buffer[i] = UCHAR(0x10 + i);
    }
    std::thread([&] { EXPECT_TRUE(CompleteNext(STATUS_SUCCESS, 6)); }).join();
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr), STATUS_WAIT_0);
    EXPECT_EQ(iosb.Status, STATUS_SUCCESS);
    // Information 6 limits the copy back: out[0..5] receive 0x10..0x15, and out[6] keeps its zero.
    EXPECT_EQ(iosb.Information, 6u);
    EXPECT_EQ(out[5], 0x15);
    EXPECT_EQ(out[6], 0) << "only the transferred bytes come back";

    // METHOD_NEITHER internal request: the buffer travels as Type3InputBuffer.
    KeClearEvent(&event);
    PIRP internal = IoBuildDeviceIoControlRequest(CTL_CODE(FILE_DEVICE_UNKNOWN, 0, METHOD_NEITHER, FILE_ANY_ACCESS),
                                                  m_top, in, 0, nullptr, 0, TRUE, &event, &iosb);
    EXPECT_EQ(IoGetNextIrpStackLocation(internal)->MajorFunction, IRP_MJ_INTERNAL_DEVICE_CONTROL);
    // METHOD_NEITHER passes the caller's pointer itself rather than a system buffer.
    EXPECT_EQ(IoGetNextIrpStackLocation(internal)->Parameters.DeviceIoControl.Type3InputBuffer, in);
    EXPECT_EQ(IoCallDriver(m_top, internal), STATUS_PENDING);
    EXPECT_TRUE(CompleteNext(STATUS_IO_TIMEOUT));
    EXPECT_EQ(iosb.Status, STATUS_IO_TIMEOUT);
    EXPECT_EQ(KeReadStateEvent(&event), 1);
    // TearDown's leak report proves both IRPs and the system buffer are gone.
}

TEST_F(IrpStack, IrpAllocationFailsUnderInjection) {
    // Every allocation on the "Irp " tag fails. IoBuildDeviceIoControlRequest allocates its IRP on
    // the same tag, so both calls fail and the injected-failure count is 2.
    SvPoolFailureScope failIrps({SvFourCC("Irp "), 0, SV_POOL_FAIL_ALWAYS});
    EXPECT_EQ(IoAllocateIrp(3, FALSE), nullptr);
    IO_STATUS_BLOCK iosb;
    EXPECT_EQ(IoBuildDeviceIoControlRequest(0x220003, m_top, nullptr, 0, nullptr, 0, TRUE, nullptr, &iosb), nullptr);
    EXPECT_EQ(SvPoolInjectedFailures(), 2u);
}

namespace {
struct WorkRecord {
    KEVENT Done;
    PDEVICE_OBJECT Device = nullptr;
    std::thread::id Thread;
    LONG_PTR ReferencesDuring = 0;
};
// Records the device and thread the worker passed, then releases the waiting test.
void Work(PDEVICE_OBJECT DeviceObject, PVOID Context) {
    auto* record = static_cast<WorkRecord*>(Context);
    record->Device = DeviceObject;
    record->Thread = std::this_thread::get_id();
    KeSetEvent(&record->Done, IO_NO_INCREMENT, FALSE);
}
}  // namespace

TEST_F(IrpStack, WorkItemRunsOnAWorkerThreadForItsDevice) {
    PIO_WORKITEM item = IoAllocateWorkItem(m_top);
    ASSERT_NE(item, nullptr);
    WorkRecord record;
    KeInitializeEvent(&record.Done, NotificationEvent, FALSE);
    IoQueueWorkItem(item, Work, DelayedWorkQueue, &record);
    EXPECT_EQ(KeWaitForSingleObject(&record.Done, Executive, KernelMode, FALSE, nullptr), STATUS_WAIT_0);
    // Done is set inside the routine, so the test drains to make sure the worker has returned and
    // dropped its device reference.
    SvIoDrainWorkItems();
    EXPECT_EQ(record.Device, m_top);
    EXPECT_NE(record.Thread, std::this_thread::get_id());
    // Queued again after it ran, then freed.
    KeClearEvent(&record.Done);
    IoQueueWorkItem(item, Work, CriticalWorkQueue, &record);
    // A drained pool means the second run is finished, so Done is already set without a wait. Only
    // then may the item be freed, because freeing a queued item bug-checks.
    SvIoDrainWorkItems();
    EXPECT_EQ(KeReadStateEvent(&record.Done), 1);
    IoFreeWorkItem(item);

    // With the "IoWk" tag failing, allocation returns null.
    SvPoolFailureScope failWorkItems({SvFourCC("IoWk"), 0, SV_POOL_FAIL_ALWAYS});
    EXPECT_EQ(IoAllocateWorkItem(m_top), nullptr);
}

TEST(IrpDeathTest, CompletingTwiceOrWithACancelRoutineIsABugCheck) {
    // Moving to the next location makes the IRP look held by a driver. Completing it while a
    // cancel routine is still set must bug-check.
    EXPECT_DEATH(
        {
            PIRP irp = IoAllocateIrp(1, FALSE);
            IoSetNextIrpStackLocation(irp);  // as if a driver held it
            irp->IoStatus.Status = STATUS_SUCCESS;
            (void)IoSetCancelRoutine(irp, [](PDEVICE_OBJECT, PIRP) {});
            IoCompleteRequest(irp, IO_NO_INCREMENT);
        },
        "CANCEL_STATE_IN_COMPLETED_IRP");
    // The second completion of the same IRP must bug-check.
    EXPECT_DEATH(
        {
            PIRP irp = IoAllocateIrp(1, FALSE);
            IoSetNextIrpStackLocation(irp);
            irp->IoStatus.Status = STATUS_SUCCESS;
            IoCompleteRequest(irp, IO_NO_INCREMENT);
            IoCompleteRequest(irp, IO_NO_INCREMENT);
        },
        "MULTIPLE_IRP_COMPLETE_REQUESTS");
}
