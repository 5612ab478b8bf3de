// Serialised script runs: one kernel mutex per ScriptContext.
#include "scripts/runner.h"

VOID acquireScriptContext(ScriptContext* Context) {
    // No time-out and not alertable: the wait can only end with the lock.
    (void)KeWaitForMutexObject(&Context->RunLock, Executive, KernelMode, FALSE, nullptr);  // no time-out: only success
}

VOID releaseScriptContext(ScriptContext* Context) {
    KeReleaseMutex(&Context->RunLock, FALSE);
}

NTSTATUS runDeviceScriptLocked(ScriptContext* Context, const DeviceScript* Script,
                               const LONG* Arguments, ULONG ArgumentCount, LONG* Result) {
    ScriptContextLock lock(Context);
    resetScriptStack(Context);
    for (ULONG i = 0; i < ArgumentCount; ++i) pushScriptArgument(Context, Arguments[i]);
    const NTSTATUS status = runDeviceScript(Context, Script);
    if (Result) *Result = popScriptResult(Context);
    return status;
}
