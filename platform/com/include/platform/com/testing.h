// Test seams of the COM runtime: accounting of task memory, BSTRs, runtime
// objects and open registry handles with a leak report, allocation-failure
// injection, and what is loaded. Modelled on the kernel pool's seams.
#pragma once

#include <windef.h>

#include <string>

// What a failure plan or a report looks at.
enum class SvComAllocation {
    Any,       // every allocation below
    TaskMemory,  // CoTaskMemAlloc / CoTaskMemRealloc (and what the runtime returns in task memory)
    String,    // SysAllocString / SysAllocStringLen (and the BSTRs VariantCopy makes)
    Object,    // objects the runtime creates (streams)
};

// Live task-memory blocks, BSTRs and runtime objects of the process.
SIZE_T SvComLiveBlocks(SvComAllocation Kind = SvComAllocation::Any);
// Registry handles opened and not yet closed.
SIZE_T SvComOpenRegistryKeys();

// Every allocation, runtime object and registry handle gets a process-wide
// sequence number. A checkpoint remembers the next one; its leak report
// lists what was made since and is still alive, oldest first, one per line
// (at most 64 lines and a count), or is empty when there is nothing:
//     task memory 24 bytes #17
//     BSTR 5 characters #18 "hello"
//     stream #19
//     registry key HKEY_LOCAL_MACHINE\SOFTWARE\Test #20
class SvComCheckpoint {
public:
    SvComCheckpoint();
    ULONGLONG Sequence() const { return m_sequence; }
    SIZE_T LiveSince(SvComAllocation Kind = SvComAllocation::Any) const;  // registry handles not counted
    std::string LeakReport() const;

private:
    ULONGLONG m_sequence;
};

// Failure injection: among the allocations of Kind, let SkipCount succeed,
// then fail the next FailCount (SV_COM_FAIL_ALWAYS: until cleared). "Fail the
// Nth allocation" is {Any, N - 1, 1}. One plan at a time; a new one replaces
// the old.
inline constexpr ULONG SV_COM_FAIL_ALWAYS = 0xFFFFFFFF;
struct SvComFailurePlan {
    SvComAllocation Kind = SvComAllocation::Any;
    ULONG SkipCount = 0;
    ULONG FailCount = 1;
};
void SvComInjectFailures(const SvComFailurePlan& Plan);
void SvComClearFailures();
ULONG SvComInjectedFailures();  // failures injected since the plan was installed

class SvComFailureScope {
public:
    explicit SvComFailureScope(const SvComFailurePlan& Plan) { SvComInjectFailures(Plan); }
    ~SvComFailureScope() { SvComClearFailures(); }
    SvComFailureScope(const SvComFailureScope&) = delete;
    SvComFailureScope& operator=(const SvComFailureScope&) = delete;
};

// Modules loaded through LoadLibraryW or COM and still loaded.
SIZE_T SvComLoadedModules();

// The registry file in force (below the platform root).
std::string SvRegistryFilePath();
// Makes the registry file's folder, the platform root and its parents
// included, as the registry's first write does, for a tool that keeps its
// own files beside the registry. False when a folder cannot be made.
bool SvMakeRegistryFolder();

// Registry write faults, for interrupting a program at any of its registry
// writes. Writes are counted from 1 once the plan is set, among the writes
// that would change the file (in every thread of the process). Fail: write N
// fails with ERROR_CANTWRITE and the others land. Stop: write N and every
// later one fail as if the process had been killed at N: the file keeps what
// the writes before made, and write N's file aside stays behind.
enum class SvRegistryFault { None, Fail, Stop };
void SvRegistryInjectFault(SvRegistryFault Fault, ULONG Write);
void SvRegistryClearFault();
// Writes counted since the plan was set.
ULONG SvRegistryWritesSeen();
