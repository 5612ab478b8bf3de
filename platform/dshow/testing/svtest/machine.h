// A private machine for each test of the user-mode stack, so that no test
// sees another's registry, profile or leftovers, and each ends with a check
// that nothing it made is left alive.
//
//   class GraphTest : public TestMachine {
//   protected:
//       GraphTest() : TestMachine({.name = "graph"}) {}
//   };
//
// A fixture that adds to SetUp calls TestMachine::SetUp() first; one that
// adds to TearDown releases what it holds, then calls TestMachine::TearDown()
// last.
#pragma once

#include <platform/com/testing.h>
#include <platform/kernel.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

// Only a private platform root: a fresh folder below the temporary folder
// (TMPDIR or /tmp), "sv-<name>-XXXXXX", made the root of the Windows paths
// (so a fresh registry and per-user profile) at SetUp; at TearDown the root
// is unset and the folder removed (a folder that cannot be removed fails the
// test).
class PrivateRoot : public ::testing::Test {
protected:
    explicit PrivateRoot(const char* name = "root") : m_name(name) {}
    void SetUp() override;
    void TearDown() override;

    // A path below the root (the folder is not made).
    std::string Folder(const char* name) const;

    std::string m_root;

private:
    const char* m_name;
};

struct MachineOptions {
    const char* name = "machine";  // the root's folder: sv-<name>-XXXXXX
    // Installs the graph runtime at SetUp. A test that runs the installer
    // leaves it to the installer.
    bool graphRuntime = true;
    // At TearDown, before the kernel pool is checked, gives system threads
    // that have signalled their end up to 2 seconds to drop the reference to
    // their thread object that they hold until they are gone; a real leak
    // stays and fails. On for every machine: any test that plugs a camera
    // starts the driver's threads, and a loaded machine can leave one
    // finishing when the test ends.
    bool settleSystemThreads = true;
};

// A private root, COM initialised (multithreaded) on the test's thread and
// the graph runtime installed. TearDown: CoFreeUnusedLibraries, after which
// no module may be loaded (a module unloads only when its DllCanUnloadNow
// says no object of it lives); CoUninitialize; then no object of this
// program's base classes may be alive, nor task memory, string or runtime
// object made since the machine was, nor a block of the kernel pool (each
// failure with its report); last the root goes.
class TestMachine : public PrivateRoot {
protected:
    explicit TestMachine(MachineOptions options = {}) : PrivateRoot(options.name), m_options(options) {}
    void SetUp() override;
    void TearDown() override;

private:
    MachineOptions m_options;
    SvComCheckpoint m_comCheckpoint;
    SvPoolCheckpoint m_poolCheckpoint;
};

// Calls a module's DllRegisterServer (bRegister TRUE) or DllUnregisterServer
// (FALSE), as an installer does: the module is loaded for the call and freed
// after it. E_FAIL when the module cannot be loaded or lacks the entry point;
// else the entry point's answer.
HRESULT RegisterServerModule(LPCWSTR path, BOOL bRegister);
