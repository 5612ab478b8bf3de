// Object references, the handle table and system threads.
#include "internal.h"

#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace {

// Type checks compare these objects by address; Name is not consulted.
_OBJECT_TYPE g_threadType{"Thread"};
_OBJECT_TYPE g_deviceType{"Device"};
_OBJECT_TYPE g_driverType{"Driver"};
_OBJECT_TYPE g_fileType{"File"};
POBJECT_TYPE g_threadTypePointer = &g_threadType;

// Kernel handles: small multiples of 4, as Windows hands them out.
struct HandleTable {
    std::mutex Lock;
    std::unordered_map<ULONG_PTR, PVOID> Objects;
    ULONG_PTR Next = 4;
};
HandleTable& Handles() {
    static HandleTable* table = new HandleTable;  // outlives every thread
    return *table;
}

// Takes no reference. The table keeps the one the caller passes in, and ZwClose drops it.
HANDLE InsertHandle(PVOID object) {
    HandleTable& t = Handles();
    std::lock_guard<std::mutex> lock(t.Lock);
    const ULONG_PTR value = t.Next;
    t.Next += 4;
    t.Objects.emplace(value, object);
    return reinterpret_cast<HANDLE>(value);
}

// Thrown by PsTerminateSystemThread and caught only in the thread body started by
// PsCreateSystemThread.
struct ThreadTermination {
    NTSTATUS Status;
};

thread_local PKTHREAD t_current = nullptr;

// Gives threads the stand-in did not create (a test's main thread, a bus
// thread started with std::thread) a thread object, freed at their exit.
struct AdoptedThread {
    PKTHREAD Thread = nullptr;
    ~AdoptedThread() {
        if (!Thread) return;
        svk::SignalThreadObject(Thread);
        ObDereferenceObject(Thread);
    }
};
// Its destructor runs at thread exit for threads whose object came from KeGetCurrentThread. It
// signals the object and drops the only reference held on it.
thread_local AdoptedThread t_adopted;

void InitThreadObject(PKTHREAD thread) {
    thread->Header.Type = ThreadObject;
    thread->Header.SignalState = 0;
    InitializeListHead(&thread->Header.WaitListHead);
    // The status stays STATUS_PENDING and the object stays unsignalled until the thread ends.
    thread->ExitStatus = STATUS_PENDING;
}

}  // namespace

POBJECT_TYPE* PsThreadType = &g_threadTypePointer;

namespace svk {

POBJECT_TYPE DeviceObjectType = &g_deviceType;
POBJECT_TYPE DriverObjectType = &g_driverType;
POBJECT_TYPE FileObjectType = &g_fileType;

// The header is constructed on zeroed memory, so the body is all zeros. The caller owns the single
// initial reference.
void* ObAllocate(SIZE_T BodySize, POBJECT_TYPE Type, ULONG Tag, bool FromPool, void (*Destroy)(void*)) {
    const SIZE_T total = sizeof(ObjectHeader) + BodySize;
    void* memory = FromPool ? ExAllocatePoolWithTag(NonPagedPool, total, Tag) : ::operator new(total);
    if (!memory) return nullptr;
    std::memset(memory, 0, total);
    auto* header = new (memory) ObjectHeader;
    header->References.store(1);
    header->Type = Type;
    header->Destroy = Destroy;
    header->FromPool = FromPool;
    return header + 1;
}

}  // namespace svk

LONG_PTR ObReferenceObject(PVOID Object) {
    // Returns the new count. The increment needs no ordering with other memory.
    return svk::HeaderOf(Object)->References.fetch_add(1, std::memory_order_relaxed) + 1;
}

LONG_PTR ObDereferenceObject(PVOID Object) {
    svk::ObjectHeader* header = svk::HeaderOf(Object);
    // acq_rel makes every earlier write from other holders visible to whichever thread drops the
    // count to zero and destroys the object.
    const LONG_PTR left = header->References.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left < 0) SvBugCheck("ObDereferenceObject below zero (REFERENCE_BY_POINTER)");
    if (left == 0) {
        // Destroy sees the body intact. FromPool is read before the header's destructor runs, and
        // the memory goes back where ObAllocate got it.
        if (header->Destroy) header->Destroy(Object);
        const bool fromPool = header->FromPool;
        header->~ObjectHeader();
        if (fromPool) ExFreePool(header);
        else ::operator delete(header);
    }
    return left;
}

// The access mask and mode are ignored, and a NULL ObjectType accepts any object. On success the
// caller holds an extra reference to release with ObDereferenceObject.
NTSTATUS ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK, POBJECT_TYPE ObjectType, KPROCESSOR_MODE,
                                   PVOID* Object, POBJECT_HANDLE_INFORMATION HandleInformation) {
    HandleTable& t = Handles();
    std::lock_guard<std::mutex> lock(t.Lock);
    const auto it = t.Objects.find(reinterpret_cast<ULONG_PTR>(Handle));
    if (it == t.Objects.end()) return STATUS_INVALID_HANDLE;
    if (ObjectType && svk::HeaderOf(it->second)->Type != ObjectType) return STATUS_OBJECT_TYPE_MISMATCH;
    ObReferenceObject(it->second);
    *Object = it->second;
    if (HandleInformation) *HandleInformation = {0, 0x001FFFFF};
    return STATUS_SUCCESS;
}

// The entry is removed under the lock, but the reference is dropped after the lock is released, so
// Destroy never runs while the table is locked.
NTSTATUS ZwClose(HANDLE Handle) {
    PVOID object;
    {
        HandleTable& t = Handles();
        std::lock_guard<std::mutex> lock(t.Lock);
        const auto it = t.Objects.find(reinterpret_cast<ULONG_PTR>(Handle));
        if (it == t.Objects.end()) return STATUS_INVALID_HANDLE;
        object = it->second;
        t.Objects.erase(it);
    }
    ObDereferenceObject(object);
    return STATUS_SUCCESS;
}

PKTHREAD KeGetCurrentThread() {
    if (!t_current) {
        // Adopted thread objects come from the C++ heap with no handle, so pool accounting and
        // failure injection never see them.
        auto* thread = static_cast<PKTHREAD>(svk::ObAllocate(sizeof(KTHREAD), g_threadTypePointer, 0, false, nullptr));
        InitThreadObject(thread);
        t_adopted.Thread = thread;
        t_current = thread;
    }
    return t_current;
}

NTSTATUS PsCreateSystemThread(PHANDLE ThreadHandle, ULONG, POBJECT_ATTRIBUTES, HANDLE, PCLIENT_ID ClientId,
                              PKSTART_ROUTINE StartRoutine, PVOID StartContext) {
    // Comes from pool under a tag, so an injected failure makes thread creation return
    // STATUS_INSUFFICIENT_RESOURCES.
    auto* thread = static_cast<PKTHREAD>(
        svk::ObAllocate(sizeof(KTHREAD), g_threadTypePointer, SvFourCC("Thre"), true, nullptr));
    if (!thread) return STATUS_INSUFFICIENT_RESOURCES;
    InitThreadObject(thread);
    // The object now has two references: the initial one, owned by the handle, and this one, owned
    // by the running thread.
    ObReferenceObject(thread);  // the running thread's own reference
    const HANDLE handle = InsertHandle(thread);
    try {
        std::thread([thread, StartRoutine, StartContext] {
            // Setting t_current first makes KeGetCurrentThread return this object inside the
            // thread and keeps t_adopted empty.
            t_current = thread;
            NTSTATUS status = STATUS_SUCCESS;
            try {
                StartRoutine(StartContext);
            } catch (const ThreadTermination& termination) {
                status = termination.Status;
            }
            thread->ExitStatus = status;
            // The object is signalled before the thread drops its reference, so waiters wake while
            // the object is still held.
            svk::SignalThreadObject(thread);
            t_current = nullptr;
            ObDereferenceObject(thread);
        }).detach();
    } catch (const std::system_error&) {
        (void)ZwClose(handle);
        ObDereferenceObject(thread);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    *ThreadHandle = handle;
    if (ClientId) {
        // UniqueProcess is a fixed 4, and UniqueThread is the same value as the returned handle.
        ClientId->UniqueProcess = reinterpret_cast<HANDLE>(4);
        ClientId->UniqueThread = handle;
    }
    return STATUS_SUCCESS;
}

void PsTerminateSystemThread(NTSTATUS ExitStatus) {
    // Only system threads may end this way; unwinding carries the status to
    // the thread's start frame.
    if (!t_current || t_adopted.Thread == t_current) SvBugCheck("PsTerminateSystemThread outside a system thread");
    throw ThreadTermination{ExitStatus};
}
