// The Plug and Play manager over a test bus device: loading, the order of
// Add, Start, Stop and Remove, and failures.
#include <platform/pnp.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <thread>
#include <vector>

// The statically linked build of the test driver, whose macros rename DriverEntry and
// TestDriverLog to these names.
NTSTATUS StaticTestDriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);
const char* StaticTestDriverLog();

namespace {

// The lower device: completes every PnP IRP at once, with success unless told
// to fail start, and records what reached it.
struct BusRecord {
    // Every minor code in the order it reached the bus, so tests can check the exact sequence.
    std::vector<UCHAR> Minors;
    // IoStatus.Status as each IRP arrived; it stays STATUS_NOT_SUPPORTED when the FDO passed the
    // IRP down without touching it.
    std::vector<NTSTATUS> InitialStatus;
    // Answer for IRP_MN_START_DEVICE only; every other minor succeeds.
    NTSTATUS StartAnswer = STATUS_SUCCESS;
};
// Global because a dispatch routine gets no context; SetUp points it at the fixture's record and
// TearDown clears it.
BusRecord* g_bus = nullptr;

// Completes every IRP before returning, which runs the completion routines of the layers above.
// ForwardAndWait therefore never waits, and SendPnpIrp's event is already set when it waits.
NTSTATUS BusPnp(PDEVICE_OBJECT, PIRP Irp) {
    const UCHAR minor = IoGetCurrentIrpStackLocation(Irp)->MinorFunction;
    g_bus->Minors.push_back(minor);
    g_bus->InitialStatus.push_back(Irp->IoStatus.Status);
    // With StartAnswer set to STATUS_DEVICE_NOT_READY, start returns that status while stop and
    // remove still succeed.
    const NTSTATUS status = minor == IRP_MN_START_DEVICE ? g_bus->StartAnswer : STATUS_SUCCESS;
    Irp->IoStatus.Status = status;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS BusEntry(PDRIVER_OBJECT Driver, PUNICODE_STRING) {
    Driver->MajorFunction[IRP_MJ_PNP] = BusPnp;
    return STATUS_SUCCESS;
}

class Pnp : public ::testing::Test {
protected:
    void SetUp() override {
        g_bus = &m_bus;
        ASSERT_EQ(SvIoCreateDriver(u"\\Driver\\TestUsbBus", BusEntry, &m_busDriver), STATUS_SUCCESS);
        ASSERT_EQ(IoCreateDevice(m_busDriver, 0, nullptr, FILE_DEVICE_USB, 0, FALSE, &m_pdo), STATUS_SUCCESS);
        // Clears the initializing flag, as a bus does once its PDO is ready, so a function driver
        // may attach above it.
        m_pdo->Flags &= ~DO_DEVICE_INITIALIZING;
    }
    void TearDown() override {
        IoDeleteDevice(m_pdo);
        SvIoDeleteDriver(m_busDriver);
        // Runs after the PDO and bus driver are deleted, so any pool allocation of the test still
        // held shows up in the leak report.
        EXPECT_EQ(m_checkpoint.LeakReport(), "");
        g_bus = nullptr;
    }

    SvPoolCheckpoint m_checkpoint;
    BusRecord m_bus;
    PDRIVER_OBJECT m_busDriver = nullptr;
    PDEVICE_OBJECT m_pdo = nullptr;
};

}  // namespace

TEST_F(Pnp, LoadedModuleGoesThroughAddStartStopRemoveInOrder) {
    std::unique_ptr<PnpDriver> driver;
    ASSERT_EQ(PnpDriver::Load(SV_TEST_DRIVER_MODULE, &driver), STATUS_SUCCESS);
    EXPECT_EQ(driver->RegistryPath(), u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\sv_pnp_test_driver");

    // The module's own log, reached through the loaded image.
    void* image = dlopen(SV_TEST_DRIVER_MODULE, RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD only returns a handle to a module already loaded, so success proves Load kept
    // the module loaded; the dlclose below drops this extra reference only.
    ASSERT_NE(image, nullptr);
    // The module build exports TestDriverLog under its own name with C linkage, so dlsym finds it.
    auto log = reinterpret_cast<const char* (*)()>(dlsym(image, "TestDriverLog"));
    ASSERT_NE(log, nullptr);

    std::unique_ptr<PnpDevice> device;
    ASSERT_EQ(driver->AddDevice(m_pdo, &device), STATUS_SUCCESS);
    ASSERT_NE(device->FunctionalDeviceObject(), nullptr);
    EXPECT_EQ(device->TopOfStack(), device->FunctionalDeviceObject());
    // 2 means the FDO sits directly on the PDO and the IRP needs one stack location for each.
    EXPECT_EQ(device->FunctionalDeviceObject()->StackSize, 2);

    CM_RESOURCE_LIST resources{};
    // Passing resource lists makes the driver log "start+res"; the later Start without lists logs
    // a plain "start".
    EXPECT_EQ(device->Start(&resources, &resources), STATUS_SUCCESS);
    EXPECT_EQ(device->CurrentState(), PnpDevice::State::Started);
    EXPECT_EQ(device->Stop(), STATUS_SUCCESS);
    EXPECT_EQ(device->Start(), STATUS_SUCCESS) << "a stopped device starts again";
    EXPECT_EQ(device->Stop(), STATUS_SUCCESS);
    EXPECT_EQ(device->Remove(), STATUS_SUCCESS);
    EXPECT_EQ(m_pdo->AttachedDevice, nullptr) << "the driver detached and deleted its FDO";
    EXPECT_STREQ(log(), "entry \\Registry\\Machine\\System\\CurrentControlSet\\Services\\sv_pnp_test_driver;"
                        "add;start+res;stop;start;stop;remove;");
    dlclose(image);

    const std::vector<UCHAR> expected = {IRP_MN_START_DEVICE, IRP_MN_STOP_DEVICE, IRP_MN_START_DEVICE,
                                         IRP_MN_STOP_DEVICE, IRP_MN_REMOVE_DEVICE};
    EXPECT_EQ(m_bus.Minors, expected);
    // Every IRP reached the bus with the manager's initial status, so the FDO forwarded each one
    // unchanged.
    for (NTSTATUS s : m_bus.InitialStatus) EXPECT_EQ(s, STATUS_NOT_SUPPORTED);
    // The device goes before the driver, which must outlive it; the device is already Removed, so
    // its destructor sends nothing.
    device.reset();
    driver.reset();
}

TEST_F(Pnp, LoadReportsMissingModulesAndEntryPoints) {
    std::unique_ptr<PnpDriver> driver;
    EXPECT_EQ(PnpDriver::Load("/nonexistent/driver.so", &driver), STATUS_DLL_NOT_FOUND);
    // The kernel stand-in is a shared library without a DriverEntry.
    Dl_info info;
    // dladdr finds the shared library that holds IoCallDriver, a module with no DriverEntry to
    // find.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&IoCallDriver), &info), 0);
    EXPECT_EQ(PnpDriver::Load(info.dli_fname, &driver), STATUS_PROCEDURE_NOT_FOUND);
    // A failed Load leaves the output pointer empty.
    EXPECT_EQ(driver, nullptr);
}

TEST_F(Pnp, LinkedEntryIsUnloadedAfterItsDevicesAreRemoved) {
    std::unique_ptr<PnpDriver> driver;
    ASSERT_EQ(PnpDriver::FromEntry(StaticTestDriverEntry, u"SorvineCam", &driver), STATUS_SUCCESS);
    // The driver object's name is "\Driver\" followed by the service name given to FromEntry.
    EXPECT_EQ(SvUnicodeStringView(driver->DriverObject()->DriverName), u"\\Driver\\SorvineCam");
    {
        std::unique_ptr<PnpDevice> device;
        ASSERT_EQ(driver->AddDevice(m_pdo, &device), STATUS_SUCCESS);
        EXPECT_EQ(device->Stop(), STATUS_INVALID_DEVICE_STATE) << "not started";
        EXPECT_EQ(device->Start(), STATUS_SUCCESS);
        EXPECT_EQ(device->Start(), STATUS_INVALID_DEVICE_STATE) << "already started";
        // Destroying the device removes it.
    }
    // The device destructor sent the remove, and the driver detached its FDO from the PDO.
    EXPECT_EQ(m_pdo->AttachedDevice, nullptr);
    driver.reset();
    // The log's order shows that the destructor's remove ran before driver.reset() called Unload.
    EXPECT_STREQ(StaticTestDriverLog(),
                 "entry \\Registry\\Machine\\System\\CurrentControlSet\\Services\\SorvineCam;add;start;remove;unload;");
}

TEST_F(Pnp, FailedStartLeavesTheDeviceAddedAndRemovable) {
    std::unique_ptr<PnpDriver> driver;
    ASSERT_EQ(PnpDriver::FromEntry(StaticTestDriverEntry, u"SorvineCam", &driver), STATUS_SUCCESS);
    std::unique_ptr<PnpDevice> device;
    ASSERT_EQ(driver->AddDevice(m_pdo, &device), STATUS_SUCCESS);
    // The bus fails the start, the FDO's ForwardAndWait passes that status back, and the state
    // stays Added.
    m_bus.StartAnswer = STATUS_DEVICE_NOT_READY;
    EXPECT_EQ(device->Start(), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(device->CurrentState(), PnpDevice::State::Added);
    EXPECT_EQ(device->Remove(), STATUS_SUCCESS);
    // A second remove is refused without reaching the bus.
    EXPECT_EQ(device->Remove(), STATUS_INVALID_DEVICE_STATE);
    device.reset();
}

// A pulled-out device: the surprise removal travels the whole stack, and
// after it only the removal is accepted.
TEST_F(Pnp, SurpriseRemovalReachesTheStackAndLeavesOnlyRemove) {
    std::unique_ptr<PnpDriver> driver;
    ASSERT_EQ(PnpDriver::FromEntry(StaticTestDriverEntry, u"SorvineCam", &driver), STATUS_SUCCESS);
    std::unique_ptr<PnpDevice> device;
    ASSERT_EQ(driver->AddDevice(m_pdo, &device), STATUS_SUCCESS);
    ASSERT_EQ(device->Start(), STATUS_SUCCESS);
    // The FDO forwards the surprise removal to the bus, which answers with success.
    EXPECT_EQ(device->SurpriseRemove(), STATUS_SUCCESS);
    EXPECT_EQ(device->CurrentState(), PnpDevice::State::SurpriseRemoved);
    EXPECT_EQ(device->SurpriseRemove(), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(device->Start(), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(device->Stop(), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(device->Remove(), STATUS_SUCCESS);
    EXPECT_EQ(m_pdo->AttachedDevice, nullptr);
    // The refused calls sent nothing: only three IRPs reached the bus.
    const std::vector<UCHAR> expected = {IRP_MN_START_DEVICE, IRP_MN_SURPRISE_REMOVAL, IRP_MN_REMOVE_DEVICE};
    EXPECT_EQ(m_bus.Minors, expected);
    device.reset();
    driver.reset();
    EXPECT_STREQ(StaticTestDriverLog(),
                 "entry \\Registry\\Machine\\System\\CurrentControlSet\\Services\\SorvineCam;add;start;surprise;remove;unload;");
}

TEST_F(Pnp, AddDeviceFailsWhenTheDriverCannotCreateItsDevice) {
    std::unique_ptr<PnpDriver> driver;
    ASSERT_EQ(PnpDriver::FromEntry(StaticTestDriverEntry, u"SorvineCam", &driver), STATUS_SUCCESS);
    std::unique_ptr<PnpDevice> device;
    {
        // The pool failure plan in this scope makes the driver's IoCreateDevice fail inside its
        // AddDevice.
        SvPoolFailureScope plan({SvFourCC("Devi"), 0, 1});
        EXPECT_EQ(driver->AddDevice(m_pdo, &device), STATUS_INSUFFICIENT_RESOURCES);
    }
    // After the failure, *Device stays empty, nothing is attached to the PDO and no device is
    // counted, so driver.reset() does not bug-check.
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(m_pdo->AttachedDevice, nullptr);
}

TEST_F(Pnp, OperationsFromSeveralThreadsNeverOverlap) {
    std::unique_ptr<PnpDriver> driver;
    ASSERT_EQ(PnpDriver::FromEntry(StaticTestDriverEntry, u"SorvineCam", &driver), STATUS_SUCCESS);
    std::unique_ptr<PnpDevice> device;
    ASSERT_EQ(driver->AddDevice(m_pdo, &device), STATUS_SUCCESS);
    std::vector<std::thread> threads;
    // Four threads each make 50 Start/Stop pairs. Many calls return STATUS_INVALID_DEVICE_STATE
    // because another thread changed the state first, so their results are ignored.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                (void)device->Start();
                (void)device->Stop();
            }
        });
    for (auto& t : threads) t.join();
    // The loops may leave the device Started or Stopped; Remove accepts both.
    EXPECT_EQ(device->Remove(), STATUS_SUCCESS);
    // The driver's log reads "overlapped" if two of its dispatches ever ran at once.
    EXPECT_STRNE(StaticTestDriverLog(), "overlapped");
    device.reset();
}
