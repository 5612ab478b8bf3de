// A started test device with an open filter, checked for pool leaks once the
// device is removed.
#pragma once

#include "test_minidriver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace kstest {

// Each test starts from reset knobs, a pool checkpoint taken before the device exists, and an open
// filter. TearDown closes the pin, then the filter, then removes the device, so the leak check
// sees only what the test leaked.
class KsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TestKnobs().Reset();
        m_checkpoint = std::make_unique<SvPoolCheckpoint>();
        m_device = std::make_unique<TestDevice>();
        ASSERT_EQ(m_device->Status(), STATUS_SUCCESS);
        ASSERT_EQ(KsOpenFilter(m_device->Pdo(), nullptr, &m_filter), STATUS_SUCCESS);
    }

    void TearDown() override {
        if (m_pin) (void)KsCloseObject(m_pin);
        if (m_filter) (void)KsCloseObject(m_filter);
        m_device.reset();
        EXPECT_EQ(m_checkpoint->LiveBlocksSince(), 0u) << m_checkpoint->LeakReport();
    }

    // Builds a connect request for a width by height test format; the handle goes to m_pin unless
    // pin is given, so TearDown closes the default one.
    NTSTATUS CreatePin(LONG width = 640, LONG height = 480, PHANDLE pin = nullptr) {
        std::vector<UCHAR> connect = PinConnect(TestFormat(width, height));
        return KsCreatePinHandle(m_filter, reinterpret_cast<PKSPIN_CONNECT>(connect.data()),
                                 (ULONG)connect.size(), pin ? pin : &m_pin);
    }

    template <typename T>
    static T Read(const void* bytes, size_t offset) {
        T value;
        std::memcpy(&value, static_cast<const UCHAR*>(bytes) + offset, sizeof(T));
        return value;
    }

    // Made first in SetUp, so every block the test and the device allocate is counted against it.
    std::unique_ptr<SvPoolCheckpoint> m_checkpoint;
    std::unique_ptr<TestDevice> m_device;
    HANDLE m_filter = nullptr;
    HANDLE m_pin = nullptr;
};

}  // namespace kstest
