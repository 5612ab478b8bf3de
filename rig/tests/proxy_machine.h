// A private machine for each test of the proxy as applications see it (see
// svtest/machine.h): a fresh platform root, COM on the test's thread, the
// graph runtime and the proxy installed, cameras plugged onto the simulated
// bus with the real driver module. At the end nothing may be left: no task
// memory or string, no loaded module, nothing in the kernel pool.
#pragma once

#include <platform/ksproxy/registration.h>
#include <rig/plugged_camera.h>

#include <dshow.h>
#include <ksproxy.h>
#include <ocidl.h>

#include <svtest/held.h>
#include <svtest/machine.h>

#include <memory>
#include <vector>

namespace svproxy {

using rig::PluggedCamera;
using rig::PlugOptions;

class ProxyMachine : public TestMachine {
protected:
    ProxyMachine() : TestMachine({.name = "ksproxy"}) {}
    void SetUp() override {
        TestMachine::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(SvKsProxyInstall(), S_OK);
    }
    void TearDown() override {
        cameras_.clear();
        TestMachine::TearDown();
    }

    PluggedCamera& Plug(const char* name) {
        std::unique_ptr<PluggedCamera> camera;
        PlugOptions options;
        options.driverModule = SV_DRIVER_MODULE;
        EXPECT_EQ(PluggedCamera::Plug(*sim::FindCamera(name), options, &camera), STATUS_SUCCESS) << name;
        cameras_.push_back(std::move(camera));
        return *cameras_.back();
    }

    std::vector<std::unique_ptr<PluggedCamera>> cameras_;
};

}  // namespace svproxy
