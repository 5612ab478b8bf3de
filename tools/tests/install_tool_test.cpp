// sorvine-install on a fresh machine and on one that already has the
// platform's pieces: what it registers, that a second run changes nothing,
// and that --uninstall takes away exactly what it added.
#include "tool_machine.h"

#include <platform/dshow/runtime.h>
#include <platform/path.h>
#include <winreg.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include <stdlib.h>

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

TEST_F(Installer, HelpPrintsTheUsageAndChangesNothing) {
    for (const char* option : {"--help", "-h"}) {
        const ToolRun run = Install({option});
        EXPECT_EQ(run.code, 0) << option;
        EXPECT_EQ(run.out.rfind("usage: sorvine-install [--uninstall]\n", 0), 0u) << run.out;
        EXPECT_EQ(run.err, "") << option;
    }
    EXPECT_EQ(Registry(), "");
}

// A registry file that cannot be read whole is left byte for byte as it
// was, and each tool says so in one line and fails: rewriting it from what
// could be read would lose every key after the damage.
TEST_F(Installer, ToolsRefuseARegistryTheyCannotReadWholeAndLeaveItAsItWas) {
    const std::string keys = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\First]\n@=\"1\"\n\n";
    std::string utf16 = "\xFF\xFE";
    for (char c : "Windows Registry Editor Version 5.00\r\n\r\n" + keys) utf16 += std::string{c, '\0'};
    const std::string damaged[] = {
        keys + "this is not a registry line\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Second]\n@=\"2\"\n",
        utf16,
    };
    std::filesystem::create_directories(std::filesystem::path(SvRegistryFilePath()).parent_path());
    for (const std::string& text : damaged) {
        std::ofstream(SvRegistryFilePath(), std::ios::binary | std::ios::trunc) << text;
        const struct {
            const char* tool;
            ToolRun run;
        } runs[] = {{"sorvine-install", Install()},
                    {"sorvine-install", Install({"--uninstall"})},
                    {"sorvine-capture", Capture({"--frames", "1", "--time-scale", "0"})}};
        for (const auto& r : runs) {
            EXPECT_EQ(r.run.code, 1) << r.tool;
            EXPECT_EQ(r.run.err.rfind(std::string(r.tool) + ": the registry " + SvRegistryFilePath() +
                                          " cannot be used: it is damaged or not in the registry's format (0x000003F7)",
                                      0),
                      0u)
                << r.run.err;
            EXPECT_EQ(std::count(r.run.err.begin(), r.run.err.end(), '\n'), 1) << r.run.err;
        }
        EXPECT_EQ(Registry(), text);
    }
}

// An install stopped at any of its registry writes, as a kill stops it,
// leaves a machine that the next install makes whole (the very registry of
// an install that was never stopped), and --uninstall then takes away
// everything of ours. The writes are shared out among shards, each its own
// test, so that the sanitizer builds run them side by side.
class StoppedInstall : public ToolMachine, public ::testing::WithParamInterface<ULONG> {};
constexpr ULONG StoppedInstallShards = 24;

TEST_P(StoppedInstall, IsMadeWholeByTheNextInstallAndUninstallsCleanly) {
    // Every registry write is synced to its disk; a memory-backed root keeps
    // the many runs below quick.
    struct MemoryRoot {
        std::string folder;
        std::string previous;
        explicit MemoryRoot(std::string root) : previous(std::move(root)) {
            char pattern[] = "/dev/shm/sv-install-XXXXXX";
            if (std::filesystem::is_directory("/dev/shm") && ::mkdtemp(pattern)) folder = pattern;
            if (!folder.empty()) SvSetWindowsRoot(folder);
        }
        ~MemoryRoot() {
            if (folder.empty()) return;
            SvSetWindowsRoot(previous);
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } memoryRoot(m_root);

    SvRegistryInjectFault(SvRegistryFault::Stop, 0xFFFFFFFF);  // only counts the writes
    ASSERT_EQ(Install().code, 0);
    const ULONG writes = SvRegistryWritesSeen();
    SvRegistryClearFault();
    const std::string installed = Registry();
    ASSERT_EQ(Install({"--uninstall"}).code, 0);
    const std::string uninstalled = Registry();
    ASSERT_GT(writes, 20u);

    for (ULONG n = 1 + GetParam(); n <= writes; n += StoppedInstallShards) {
        SCOPED_TRACE("stopped at write " + std::to_string(n) + " of " + std::to_string(writes));
        std::filesystem::remove(SvRegistryFilePath());
        SvRegistryInjectFault(SvRegistryFault::Stop, n);
        EXPECT_NE(Install().code, 0);
        SvRegistryClearFault();

        const ToolRun again = Install();
        ASSERT_EQ(again.code, 0) << again.err;
        ASSERT_EQ(Registry(), installed);
    }
    // The same registry as a clean install's uninstalls the same way.
    const ToolRun removed = Install({"--uninstall"});
    ASSERT_EQ(removed.code, 0) << removed.err;
    EXPECT_EQ(Registry(), uninstalled);
}

INSTANTIATE_TEST_SUITE_P(Shards, StoppedInstall, ::testing::Range(ULONG(0), StoppedInstallShards));

// One installer at a time on a machine: runs started together all succeed,
// and installs and uninstalls in two loops end with the machine either
// installed or uninstalled, whole.
TEST_F(Installer, ConcurrentInstallsAndUninstallsEndWhole) {
    ASSERT_EQ(Install().code, 0);
    const std::string installed = Registry();
    ASSERT_EQ(Install({"--uninstall"}).code, 0);
    const std::string uninstalled = Registry();

    std::vector<ToolRun> runs(4);
    std::vector<std::thread> threads;
    for (ToolRun& run : runs) threads.emplace_back([&] { run = Install(); });
    for (std::thread& thread : threads) thread.join();
    threads.clear();
    for (const ToolRun& run : runs) EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(Registry(), installed);

    constexpr int Rounds = 6;
    std::vector<ToolRun> installs(Rounds), uninstalls(Rounds);
    threads.emplace_back([&] {
        for (ToolRun& run : installs) run = Install();
    });
    threads.emplace_back([&] {
        for (ToolRun& run : uninstalls) run = Install({"--uninstall"});
    });
    for (std::thread& thread : threads) thread.join();
    for (const ToolRun& run : installs) EXPECT_EQ(run.code, 0) << run.err;
    for (const ToolRun& run : uninstalls) EXPECT_EQ(run.code, 0) << run.err;
    const std::string end = Registry();
    EXPECT_TRUE(end == installed || end == uninstalled) << end;

    ASSERT_EQ(Install({"--uninstall"}).code, 0);
    EXPECT_EQ(Registry(), uninstalled);
}

TEST_F(Installer, RefusesAnUnknownOption) {
    const ToolRun run = Install({"--bogus"});
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("unknown option '--bogus'"), std::string::npos) << run.err;
    EXPECT_EQ(Registry(), "");
}

}  // namespace
}  // namespace tools_test
