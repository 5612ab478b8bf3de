// Shared between the kernel stand-in's sources; not part of its interface.
#pragma once

#include <platform/kernel.h>

#include <atomic>
#include <mutex>

struct _OBJECT_TYPE {
    const char* Name;
};

namespace svk {

// Marks a thread object signalled and wakes its waiters.
void SignalThreadObject(PKTHREAD Thread);

// Objects with a reference count, laid out as [ObjectHeader][body]. The body
// is what callers see; ObReferenceObject/ObDereferenceObject find the header
// in front of it.
struct alignas(16) ObjectHeader {
    std::atomic<LONG_PTR> References;
    POBJECT_TYPE Type;
    void (*Destroy)(void* Body);  // runs before the memory goes; may be NULL
    bool FromPool;
};

// Allocates a zero-filled object body with one reference. FromPool objects
// come from pool under Tag (so failure injection and accounting see them);
// the others from the C++ heap. NULL when the pool refuses.
void* ObAllocate(SIZE_T BodySize, POBJECT_TYPE Type, ULONG Tag, bool FromPool, void (*Destroy)(void*));
inline ObjectHeader* HeaderOf(PVOID Body) { return static_cast<ObjectHeader*>(Body) - 1; }

extern POBJECT_TYPE DeviceObjectType;
extern POBJECT_TYPE DriverObjectType;
extern POBJECT_TYPE FileObjectType;

}  // namespace svk
