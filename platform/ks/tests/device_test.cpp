// The KS device under Plug and Play: absent dispatch entries, a stop and a
// second start with a free-on-stop factory, the device mutex.
#include "ks_fixture.h"

namespace kstest {
namespace {

// A descriptor with only its version set: no dispatch table and no filter factories.
const KSDEVICE_DESCRIPTOR kBareDescriptor = {.Version = KSDEVICE_DESCRIPTOR_VERSION};

NTSTATUS BareEntry(PDRIVER_OBJECT driver, PUNICODE_STRING path) {
    return KsInitializeDriver(driver, path, &kBareDescriptor);
}

// A device built from the bare descriptor must start, refuse filters, stop and be removed, leaving
// no pool block behind.
TEST(KsDevice, AMinidriverWithoutDispatchEntriesGoesThroughItsLife) {
    SvPoolCheckpoint before;
    {
        TestBus bus;
        std::unique_ptr<PnpDriver> driver;
        ASSERT_EQ(PnpDriver::FromEntry(BareEntry, u"KsBare", &driver), STATUS_SUCCESS);
        std::unique_ptr<PnpDevice> device;
        ASSERT_EQ(driver->AddDevice(bus.Pdo(), &device), STATUS_SUCCESS);
        PKSDEVICE ks = KsGetDeviceForDeviceObject(device->FunctionalDeviceObject());
        ASSERT_NE(ks, nullptr);
        EXPECT_EQ(ks->PhysicalDeviceObject, bus.Pdo());
        EXPECT_EQ(ks->NextDeviceObject, bus.Pdo());
        EXPECT_FALSE(ks->Started);
        // Started flips only on Start; before it the device exists but is not started.
        ASSERT_EQ(device->Start(), STATUS_SUCCESS);
        EXPECT_TRUE(ks->Started);
        HANDLE filter = nullptr;
        EXPECT_EQ(KsOpenFilter(bus.Pdo(), nullptr, &filter), STATUS_NOT_FOUND);  // no factory
        EXPECT_EQ(device->Stop(), STATUS_SUCCESS);
        EXPECT_EQ(device->Remove(), STATUS_SUCCESS);
    }
    EXPECT_EQ(before.LiveBlocksSince(), 0u) << before.LeakReport();
}

using KsDeviceTest = KsFixture;

// The fixture's filter is closed before Stop. After Stop an open fails with an invalid state, a
// second Start makes the factory again so the default open succeeds, and an unknown reference
// string gives not found.
TEST_F(KsDeviceTest, StopFreesTheFactoryAndASecondStartMakesItAgain) {
    PKSDEVICE ks = KsGetDeviceForDeviceObject(m_device->Pnp().FunctionalDeviceObject());
    ASSERT_NE(ks, nullptr);
    EXPECT_NE(ks->Context, nullptr);
    KsAcquireDevice(ks);  // the device mutex is a plain lock the minidriver may take
    KsReleaseDevice(ks);
    EXPECT_EQ(KsCloseObject(m_filter), STATUS_SUCCESS);
    m_filter = nullptr;

    ASSERT_EQ(m_device->Pnp().Stop(), STATUS_SUCCESS);
    EXPECT_FALSE(ks->Started);
    HANDLE filter = nullptr;
    EXPECT_EQ(KsOpenFilter(m_device->Pdo(), nullptr, &filter), STATUS_INVALID_DEVICE_STATE);
    ASSERT_EQ(m_device->Pnp().Start(), STATUS_SUCCESS);
    ASSERT_EQ(KsOpenFilter(m_device->Pdo(), nullptr, &m_filter), STATUS_SUCCESS);
    EXPECT_EQ(KsOpenFilter(m_device->Pdo(), u"other", &filter), STATUS_NOT_FOUND);
}

}  // namespace
}  // namespace kstest
