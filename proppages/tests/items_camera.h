// The capture filter of a catalogue camera on the simulated bus, built by the
// Kernel Streaming proxy over the real driver with the installed plug-in's
// extension objects aggregated, in a private platform root with the folder
// C:\Settings for settings files. Every test ends with the filter's final
// release, after which every module unloads and nothing is left in task
// memory, strings or the kernel pool.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <ksproxy.h>

#include <capture_app.h>
#include <platform/com/testing.h>
#include <platform/dshow/runtime.h>
#include <platform/kernel.h>
#include <rig/plugged_camera.h>
#include <platform/ksproxy/registration.h>
#include <platform/path.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "prop_model.h"
#include "prp_install.h"

template <class I>
struct Held {
    I* p = NULL;
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held()
    {
        if (p) p->Release();
    }
    void Reset()
    {
        if (p) p->Release();
        p = NULL;
    }
    I** operator&() { return &p; }
    I* operator->() const { return p; }
    operator I*() const { return p; }
};

class CameraFilter : public testing::Test {
protected:
    explicit CameraFilter(const char* cameraName) : m_cameraName(cameraName) {}

    void SetUp() override
    {
        char pattern[] = "/tmp/sv-prp-items-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        m_root = pattern;
        SvSetWindowsRoot(m_root);
        ASSERT_TRUE(CreateDirectoryW(TEXT("C:\\Settings"), NULL));
        ASSERT_EQ(S_OK, CoInitializeEx(NULL, COINIT_MULTITHREADED));
        ASSERT_EQ(S_OK, SvDShowInstallRuntime());
        ASSERT_EQ(S_OK, SvKsProxyInstall());
        ASSERT_EQ(ERROR_SUCCESS, SorvinePrpInstall(SvUtf8ToUtf16(SV_PRP_MODULE).c_str()));
        rig::PlugOptions options;
        options.driverModule = SV_DRIVER_MODULE;
        ASSERT_EQ(STATUS_SUCCESS,
                  rig::PluggedCamera::Plug(*sim::FindCamera(m_cameraName), options, &m_camera));
        ASSERT_EQ(S_OK, FindCaptureFilter(0, &m_filter, NULL));
    }
    void TearDown() override
    {
        if (m_filter) {
            EXPECT_EQ(0u, m_filter->Release());
        }
        m_filter = NULL;
        m_camera.reset();
        CoFreeUnusedLibraries();
        EXPECT_EQ(0u, SvComLoadedModules());
        CoUninitialize();
        EXPECT_EQ("", m_comCheckpoint.LeakReport());
        EXPECT_EQ(0u, m_poolCheckpoint.LiveBlocksSince()) << m_poolCheckpoint.LeakReport();
        SvSetWindowsRoot("");
        std::filesystem::remove_all(m_root);
    }

    // The filter's interface riid, with a reference.
    template <class I>
    I* Query(REFIID riid)
    {
        void* pv = NULL;
        EXPECT_EQ(S_OK, m_filter->QueryInterface(riid, &pv));
        return static_cast<I*>(pv);
    }

    // A fresh model of one property over the filter, to read and set the
    // camera beside the code under test.
    std::unique_ptr<PropInterface> Model(LONG type, LONG id)
    {
        std::unique_ptr<PropInterfaceFactory> factory(PropInterfaceFactory::Create(m_filter));
        return std::unique_ptr<PropInterface>(factory->Create((InterfaceType)type, id));
    }

    SvComCheckpoint m_comCheckpoint;
    SvPoolCheckpoint m_poolCheckpoint;
    std::string m_root;
    const char* m_cameraName;
    std::unique_ptr<rig::PluggedCamera> m_camera;
    IBaseFilter* m_filter = NULL;
};
