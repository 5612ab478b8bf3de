// A catalogue camera plugged onto the simulated bus with the real driver
// module, its KS filter opened by the proxy; pool accounting checks that
// nothing of the device side is left once the test is done.
#pragma once

#include <rig/plugged_camera.h>

#include "ks_object.h"

#include <gtest/gtest.h>

#include <memory>

namespace svproxy {

using rig::PluggedCamera;
using rig::PlugOptions;

inline NTSTATUS PlugCamera(const char* name, std::unique_ptr<PluggedCamera>* camera) {
    const sim::CameraEntry* entry = sim::FindCamera(name);
    if (!entry) return STATUS_NOT_FOUND;
    PlugOptions options;
    options.driverModule = SV_DRIVER_MODULE;
    return PluggedCamera::Plug(*entry, options, camera);
}

class ProxyDeviceTest : public ::testing::Test {
protected:
    void TearDown() override {
        filter_.reset();
        camera_.reset();
        EXPECT_EQ(checkpoint_.LiveBlocksSince(), 0u) << checkpoint_.LeakReport();
    }
    void Plug(const char* name) {
        ASSERT_EQ(PlugCamera(name, &camera_), STATUS_SUCCESS) << name;
        ASSERT_EQ(KsFilter::Open(camera_->Device().FunctionalDeviceObject(), &filter_), STATUS_SUCCESS);
    }

    SvPoolCheckpoint checkpoint_;
    std::unique_ptr<PluggedCamera> camera_;
    std::unique_ptr<KsFilter> filter_;
};

}  // namespace svproxy
