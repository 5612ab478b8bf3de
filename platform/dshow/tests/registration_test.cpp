// Registration by AMovieDllRegisterServer2, seen from a second process.
#include "fixture.h"

#include <stdio.h>

#include <string>

namespace {

// Fixture that checks registration two ways: a separate probe process reads the filter mapper, and
// ClassKeyExists reads the class registry directly.
class Registration : public DShowMachine {
protected:
    // The probe's output, run in a process of its own on our root.
    std::string Probe() {
        // The probe gets m_root as its only argument, so it works on the same platform root as
        // this test.
        std::string command = std::string(SV_DSHOW_REGISTRY_PROBE) + " " + m_root;
        FILE* pipe = popen(command.c_str(), "r");
        EXPECT_NE(pipe, nullptr);
        if (pipe == nullptr) return "";
        std::string output;
        char buffer[256];
        while (fgets(buffer, sizeof(buffer), pipe) != nullptr) output += buffer;
        // A nonzero exit status fails the test, yet the output read so far is still returned; the
        // probe returns 2 to 5 when its setup fails.
        EXPECT_EQ(pclose(pipe), 0);
        return output;
    }

    // True only when the class's InprocServer32 key opens and its ThreadingModel value reads
    // "Both"; a missing key or any other model gives false.
    bool ClassKeyExists(REFCLSID clsid) {
        WCHAR achClsid[40];
        StringFromGUID2(clsid, achClsid, 40);
        std::u16string key = std::u16string(u"CLSID\\") + achClsid + u"\\InprocServer32";
        HKEY hKey = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
        // Zero-filled, so a value that fits leaves the string terminated; cb is a size in bytes,
        // not characters.
        WCHAR achModel[16] = {};
        DWORD cb = sizeof(achModel);
        DWORD type = 0;
        bool both = RegQueryValueExW(hKey, u"ThreadingModel", nullptr, &type, (BYTE*)achModel, &cb) ==
                        ERROR_SUCCESS &&
                    std::u16string(achModel) == u"Both";
        RegCloseKey(hKey);
        return both;
    }
};

TEST_F(Registration, AnotherProcessFindsTheRegisteredFiltersByMeritUntilTheyAreRemoved) {
    // Before registration the probe prints nothing: no test filter is listed and the high
    // transform cannot be created.
    EXPECT_EQ(Probe(), "");
    ASSERT_EQ(RegisterTestModule(TRUE), S_OK);
    EXPECT_TRUE(ClassKeyExists(CLSID_SvTestTransformHigh));
    // The names come in merit order (High, Low, Unused), not in the templates' order (Low, Unused,
    // High).
    EXPECT_EQ(Probe(), "Test Transform High\nTest Transform Low\nTest Transform Unused\ncreated\n");

    ASSERT_EQ(RegisterTestModule(TRUE), S_OK) << "registering again changes nothing";
    EXPECT_EQ(Probe(), "Test Transform High\nTest Transform Low\nTest Transform Unused\ncreated\n");

    // Unregistering removes the class key and the mapper entries, so the probe is back to empty
    // output.
    ASSERT_EQ(RegisterTestModule(FALSE), S_OK);
    EXPECT_FALSE(ClassKeyExists(CLSID_SvTestTransformHigh));
    EXPECT_EQ(Probe(), "");
}

}  // namespace
