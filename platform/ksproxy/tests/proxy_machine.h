// A private machine for each test of the proxy as applications see it: a
// fresh platform root (so a fresh registry), COM on the test's thread, the
// graph runtime and the proxy installed, cameras plugged onto the simulated
// bus with the real driver module. At the end nothing may be left: no task
// memory or string, no loaded module (a module unloads only when no object
// of it lives), nothing in the kernel pool.
#pragma once

#include <platform/com/testing.h>
#include <platform/dshow/runtime.h>
#include <platform/ksproxy/devices.h>
#include <platform/ksproxy/registration.h>
#include <platform/path.h>

#include <dshow.h>
#include <ksproxy.h>
#include <ocidl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdlib.h>
#include <string>
#include <vector>

namespace svproxy {

class ProxyMachine : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/sv-ksproxy-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        SvSetWindowsRoot(root_);
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        ASSERT_EQ(SvDShowInstallRuntime(), S_OK);
        ASSERT_EQ(SvKsProxyInstall(), S_OK);
    }
    void TearDown() override {
        cameras_.clear();
        CoFreeUnusedLibraries();
        CoUninitialize();
        EXPECT_EQ(SvComLoadedModules(), 0u);
        EXPECT_EQ(comCheckpoint_.LeakReport(), "");
        EXPECT_EQ(poolCheckpoint_.LiveBlocksSince(), 0u) << poolCheckpoint_.LeakReport();
        SvSetWindowsRoot("");
        std::filesystem::remove_all(root_);
    }

    PluggedCamera& Plug(const char* name) {
        std::unique_ptr<PluggedCamera> camera;
        PlugOptions options;
        options.driverModule = SV_DRIVER_MODULE;
        EXPECT_EQ(PluggedCamera::Plug(*sim::FindCamera(name), options, &camera), STATUS_SUCCESS) << name;
        cameras_.push_back(std::move(camera));
        return *cameras_.back();
    }

    std::string root_;
    SvComCheckpoint comCheckpoint_;
    SvPoolCheckpoint poolCheckpoint_;
    std::vector<std::unique_ptr<PluggedCamera>> cameras_;
};

// Releases what a test holds when it leaves.
template <typename T>
struct Held {
    T* p = nullptr;
    Held() = default;
    ~Held() { Reset(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T** operator&() { return &p; }
    T* operator->() const { return p; }
    operator T*() const { return p; }
    void Reset() {
        if (p) p->Release();
        p = nullptr;
    }
};

}  // namespace svproxy
