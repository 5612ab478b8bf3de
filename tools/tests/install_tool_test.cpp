// sorvine-install on a fresh machine and on one that already has the
// platform's pieces: what it registers, that a second run changes nothing,
// and that --uninstall takes away exactly what it added.
#include "tool_machine.h"

#include <platform/dshow/runtime.h>
#include <winreg.h>

namespace tools_test {
namespace {

using Installer = ToolMachine;

bool KeyExists(HKEY root, LPCWSTR key) {
    HKEY hKey = NULL;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
    RegCloseKey(hKey);
    return true;
}

TEST_F(Installer, RegistersEveryPieceAndASecondRunChangesNothing) {
    const std::string fresh = Registry();
    const ToolRun first = Install();
    ASSERT_EQ(first.code, 0) << first.err;
    for (const char* piece : {"registered: the DirectShow runtime", "registered: the Kernel Streaming proxy",
                              "registered: SorvineDec", "registered: SorvinePrp"})
        EXPECT_EQ(CountLines(first.out, piece), 1u) << piece << "\n" << first.out;
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, TEXT("CLSID\\{CCA6A850-4FCB-4780-8668-936BAB92C0AF}\\InprocServer32")));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE,
                          TEXT("SYSTEM\\CurrentControlSet\\Control\\MediaInterfaces\\{CCA6A830-4FCB-4780-8668-936BAB92C0AF}")));
    const std::string installed = Registry();
    EXPECT_NE(installed, fresh);

    const ToolRun second = Install();
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(CountLines(second.out, "present:    the DirectShow runtime"), 1u) << second.out;
    EXPECT_EQ(CountLines(second.out, "present:    the Kernel Streaming proxy"), 1u) << second.out;
    EXPECT_EQ(Registry(), installed);
}

TEST_F(Installer, InstallUninstallAndInstallAgainGiveTheSameRegistry) {
    ASSERT_EQ(Install().code, 0);
    const std::string installed = Registry();

    const ToolRun removed = Install({"--uninstall"});
    ASSERT_EQ(removed.code, 0) << removed.err;
    for (const char* piece : {"removed:    SorvinePrp", "removed:    SorvineDec", "removed:    the DirectShow runtime",
                              "removed:    the Kernel Streaming proxy"})
        EXPECT_EQ(CountLines(removed.out, piece), 1u) << piece << "\n" << removed.out;
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, TEXT("CLSID\\{CCA6A850-4FCB-4780-8668-936BAB92C0AF}")));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, TEXT("SOFTWARE\\Sorvine")));
    // Only empty parent keys stay, as on a machine where they always exist.
    EXPECT_EQ(Registry().find('='), std::string::npos) << Registry();

    ASSERT_EQ(Install().code, 0);
    EXPECT_EQ(Registry(), installed);
    // What the capture tool needs is all there again.
    const ToolRun run = Capture({"--frames", "1", "--time-scale", "0"});
    EXPECT_EQ(run.code, 0) << run.err;
}

// A machine whose runtime came from elsewhere keeps it.
TEST_F(Installer, UninstallLeavesThePiecesItFoundInPlace) {
    ASSERT_EQ(SvDShowInstallRuntime(), S_OK);
    const ToolRun first = Install();
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(CountLines(first.out, "present:    the DirectShow runtime"), 1u) << first.out;
    EXPECT_EQ(CountLines(first.out, "registered: the Kernel Streaming proxy"), 1u) << first.out;

    const ToolRun removed = Install({"--uninstall"});
    ASSERT_EQ(removed.code, 0) << removed.err;
    EXPECT_EQ(CountLines(removed.out, "removed:    the DirectShow runtime"), 0u) << removed.out;
    EXPECT_EQ(CountLines(removed.out, "removed:    the Kernel Streaming proxy"), 1u) << removed.out;
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, TEXT("CLSID\\{e436ebb3-524f-11ce-9f53-0020af0ba770}\\InprocServer32")));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, TEXT("CLSID\\{62be5d10-60eb-11d0-bd3b-00a0c911ce86}")));
}

TEST_F(Installer, RefusesAnUnknownOption) {
    const ToolRun run = Install({"--bogus"});
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("unknown option '--bogus'"), std::string::npos) << run.err;
    EXPECT_EQ(Registry(), "");
}

}  // namespace
}  // namespace tools_test
