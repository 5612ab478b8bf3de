// Serialised script runs. A device has one ScriptContext, and its data stack
// carries every script's arguments and results: two runs on it must never
// overlap. Property requests arrive on any thread while the transport runs its
// stream scripts, so each of them runs its scripts here, under the context's
// RunLock.
//
//   // the transport, preparing a stream:
//   const LONG size = (LONG)(width << 16 | height);
//   runDeviceScriptLocked(Device->ScriptCtx, &Device->DeviceScripts[WindowScriptSlot], &size, 1, nullptr);
//
//   // a handler that decides on stored state and runs scripts as one step:
//   ScriptContextLock lock(context);
//   ... read the entry, runDeviceScriptLocked(...), store the entry ...
//
// The lock is a kernel mutex, recursive for its owner, so runDeviceScriptLocked
// may be called while the caller already holds it. PASSIVE_LEVEL only: runs
// wait for the camera. The context must have been bound (bindScriptContext
// initialises the lock).
#pragma once

#include "scripts/interpreter.h"

// Waits for the context's run lock / gives it back.
VOID acquireScriptContext(ScriptContext* Context);
VOID releaseScriptContext(ScriptContext* Context);

// Holds the run lock for a scope.
class ScriptContextLock {
public:
    explicit ScriptContextLock(ScriptContext* Context) : context_(Context) {
        acquireScriptContext(context_);
    }
    ~ScriptContextLock() { releaseScriptContext(context_); }
    ScriptContextLock(const ScriptContextLock&) = delete;
    ScriptContextLock& operator=(const ScriptContextLock&) = delete;

private:
    ScriptContext* context_;
};

// Under the run lock: resets the data stack, pushes ArgumentCount arguments
// (the first one deepest), runs the script and, when Result is not null, pops
// the top entry into it whatever the run returned. Returns the run's status.
NTSTATUS runDeviceScriptLocked(ScriptContext* Context, const DeviceScript* Script,
                               const LONG* Arguments, ULONG ArgumentCount, LONG* Result);
