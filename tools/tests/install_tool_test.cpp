// sorvine-install on a fresh machine and on one that already has the
// platform's pieces: what it registers, that a second run changes nothing,
// and that --uninstall takes away exactly what it added.
#include "tool_machine.h"

#include <platform/dshow/runtime.h>
#include <platform/path.h>
#include <winreg.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

extern char** environ;

namespace tools_test {
namespace {

using Installer = ToolMachine;

bool KeyExists(HKEY root, LPCWSTR key) {
    HKEY hKey = NULL;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
    RegCloseKey(hKey);
    return true;
}

// The lines of a registry that another does not hold, a key counting as held
// when the other holds it or a key below it (the file names only the keys
// that end a branch or hold values). Against a cleanly uninstalled
// machine's registry, whose only keys are parents left empty as on a machine
// where they always exist, that is what an uninstall left behind.
std::string Leftovers(const std::string& registry, const std::string& clean) {
    std::set<std::string> lines;
    std::istringstream cleanLines(clean);
    for (std::string line; std::getline(cleanLines, line);) {
        lines.insert(line);
        if (line.size() < 2 || line.front() != '[' || line.back() != ']') continue;
        for (size_t at = line.find('\\'); at != std::string::npos; at = line.find('\\', at + 1))
            lines.insert(line.substr(0, at) + "]");
    }
    std::string left;
    std::istringstream registryLines(registry);
    for (std::string line; std::getline(registryLines, line);)
        if (!lines.count(line)) left += line + "\n";
    return left;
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

// A root that does not exist yet is a new, empty machine: --uninstall finds
// nothing of ours there, the installer makes the root, and the capture tool
// streams after it.
TEST_F(Installer, ARootThatDoesNotExistYetIsANewMachine) {
    const std::string root = Folder("new") + "/machine";
    SvSetWindowsRoot(root);
    const ToolRun removed = Install({"--uninstall"});
    EXPECT_EQ(removed.code, 0) << removed.err;
    EXPECT_EQ(removed.out, "absent:     SorvinePrp\nabsent:     SorvineDec\n");
    EXPECT_EQ(removed.err, "");

    std::filesystem::remove_all(Folder("new"));
    const ToolRun installed = Install();
    EXPECT_EQ(installed.code, 0) << installed.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(root + "/registry/registry.reg"));
    const ToolRun run = Capture({"--frames", "1", "--time-scale", "0"});
    EXPECT_EQ(run.code, 0) << run.err;
    SvSetWindowsRoot(m_root);
}

// Run alone, the installer works on the machine beside its bin folder (made
// when it is not there yet) whatever the temporary folder, and
// SV_WINDOWS_ROOT picks another. Run from a copy, so that no test touches
// the build tree's own machine.
TEST_F(Installer, RunAloneItKeepsItsMachineBesideItsBinFolder) {
    const std::string bin = Folder("tools") + "/bin";
    std::filesystem::create_directories(bin);
    const std::string program = bin + "/sorvine-install";
    std::filesystem::copy_file(SORVINE_INSTALL, program);
    const std::string output = Folder("output.txt");
    // The test's environment less SV_WINDOWS_ROOT and TMPDIR, plus variables.
    const auto run = [&](std::vector<std::string> variables) {
        for (char** entry = environ; *entry; ++entry) {
            const std::string_view variable = *entry;
            if (variable.rfind("SV_WINDOWS_ROOT=", 0) != 0 && variable.rfind("TMPDIR=", 0) != 0)
                variables.emplace_back(variable);
        }
        std::vector<char*> envp;
        for (std::string& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = 0;
        int status = -1;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) == 0)
            (void)::waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
        std::ifstream file(output);
        std::stringstream text;
        text << file.rdbuf();
        return ToolRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str(), ""};
    };

    const std::string temporary = Folder("tmp");
    const ToolRun alone = run({"TMPDIR=" + temporary});
    EXPECT_EQ(alone.code, 0) << alone.out;
    EXPECT_EQ(CountLines(alone.out, "registered: SorvinePrp"), 1u) << alone.out;
    EXPECT_TRUE(std::filesystem::is_regular_file(Folder("tools") + "/machine/registry/registry.reg"));
    EXPECT_FALSE(std::filesystem::exists(temporary));

    const std::string chosen = Folder("chosen") + "/machine";
    const ToolRun elsewhere = run({"SV_WINDOWS_ROOT=" + chosen, "TMPDIR=" + temporary});
    EXPECT_EQ(elsewhere.code, 0) << elsewhere.out;
    EXPECT_EQ(CountLines(elsewhere.out, "registered: SorvinePrp"), 1u) << elsewhere.out;
    EXPECT_TRUE(std::filesystem::is_regular_file(chosen + "/registry/registry.reg"));
    EXPECT_FALSE(std::filesystem::exists(temporary));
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
// an install that was never stopped), and that --uninstall straight away
// clears as it clears an installed one; an uninstall stopped at any of its
// writes is finished by the next. The writes are shared out among shards,
// each its own test, so that the sanitizer builds run them side by side.
class StoppedInstall : public ToolMachine, public ::testing::WithParamInterface<ULONG> {};
constexpr ULONG StoppedInstallShards = 24;

TEST_P(StoppedInstall, IsFinishedByTheNextInstallOrUninstall) {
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

    // A plan that never stops only counts the writes.
    SvRegistryInjectFault(SvRegistryFault::Stop, 0xFFFFFFFF);
    ASSERT_EQ(Install().code, 0);
    const ULONG installWrites = SvRegistryWritesSeen();
    const std::string installed = Registry();
    SvRegistryInjectFault(SvRegistryFault::Stop, 0xFFFFFFFF);
    ASSERT_EQ(Install({"--uninstall"}).code, 0);
    const ULONG uninstallWrites = SvRegistryWritesSeen();
    SvRegistryClearFault();
    const std::string uninstalled = Registry();
    ASSERT_GT(installWrites, 20u);
    ASSERT_GT(uninstallWrites, 10u);

    const auto stoppedAt = [&](ULONG n, std::vector<std::string> args) {
        SvRegistryInjectFault(SvRegistryFault::Stop, n);
        EXPECT_NE(Install(args).code, 0);
        SvRegistryClearFault();
    };
    for (ULONG n = 1 + GetParam(); n <= std::max(installWrites, uninstallWrites); n += StoppedInstallShards) {
        if (n <= installWrites) {
            SCOPED_TRACE("install stopped at write " + std::to_string(n) + " of " + std::to_string(installWrites));
            std::filesystem::remove(SvRegistryFilePath());
            stoppedAt(n, {});
            const ToolRun removed = Install({"--uninstall"});
            ASSERT_EQ(removed.code, 0) << removed.err;
            ASSERT_EQ(Leftovers(Registry(), uninstalled), "");

            std::filesystem::remove(SvRegistryFilePath());
            stoppedAt(n, {});
            const ToolRun again = Install();
            ASSERT_EQ(again.code, 0) << again.err;
            ASSERT_EQ(Registry(), installed);
        } else {
            ASSERT_EQ(Install().code, 0);
        }
        if (n <= uninstallWrites) {
            SCOPED_TRACE("uninstall stopped at write " + std::to_string(n) + " of " +
                         std::to_string(uninstallWrites));
            stoppedAt(n, {"--uninstall"});
            const ToolRun removed = Install({"--uninstall"});
            ASSERT_EQ(removed.code, 0) << removed.err;
            ASSERT_EQ(Registry(), uninstalled);
        }
    }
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
