// The class driver's own objects behind the public KS structures. Each public
// structure (KSDEVICE, KSFILTER, KSPIN, KSSTREAM_POINTER) is the first member
// of its internal object, so the two convert with a static cast.
#pragma once

#include <platform/ks.h>

#include <condition_variable>
#include <list>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace svks {

// Pool tags of the class driver's own allocations.
inline constexpr ULONG kTagObject = SvFourCC("KSob");    // devices, factories, filters, pins
inline constexpr ULONG kTagBagItem = SvFourCC("KSbg");   // object-bag entries
inline constexpr ULONG kTagFormat = SvFourCC("KSfm");    // connection formats
inline constexpr ULONG kTagPointer = SvFourCC("KSsp");   // clone stream pointers and contexts
inline constexpr ULONG kTagFrame = SvFourCC("KSfr");     // queued frames
inline constexpr ULONG kTagFile = SvFourCC("KSfo");      // file objects of the client side

// Objects of the class driver live in pool, so that accounting sees them and
// injected failures reach every path that creates one.
template <typename T, typename... Args>
T* PoolNew(ULONG tag, Args&&... args) {
    void* memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(T), tag);
    if (!memory) return nullptr;
    return new (memory) T(std::forward<Args>(args)...);
}
template <typename T>
void PoolDelete(T* object, ULONG tag) {
    if (!object) return;
    object->~T();
    ExFreePoolWithTag(object, tag);
}

// ---------------------------------------------------------------------------
// Object bags.
class ObjectBag {
public:
    ObjectBag() = default;
    ~ObjectBag() { FreeAll(); }
    ObjectBag(const ObjectBag&) = delete;
    ObjectBag& operator=(const ObjectBag&) = delete;

    NTSTATUS Add(PVOID item, PFNKSFREE free, ULONG editSize);
    ULONG Remove(PVOID item, bool free);
    // Size recorded for an item that _KsEdit made, or 0.
    ULONG EditSize(PVOID item);
    void FreeAll();  // newest first

private:
    struct Entry {
        Entry* next;
        PVOID item;
        PFNKSFREE free;
        ULONG editSize;
    };
    std::mutex m_lock;
    Entry* m_head = nullptr;
};

inline ObjectBag* BagOf(KSOBJECT_BAG bag) { return static_cast<ObjectBag*>(bag); }

// ---------------------------------------------------------------------------
// What a client's file object stands for. FsContext points at one of these;
// it outlives the object when the device goes away first (Detached).
enum class ObjectType : ULONG { Filter = 0x746C6946, Pin = 0x206E6950, Clock = 0x6B6C4363 };

struct Device;
struct Factory;
struct Filter;
struct Pin;
struct Clock;

struct FileContext {
    ObjectType type;
    void* object;  // Filter*, Pin* or Clock*; null once detached
};

// ---------------------------------------------------------------------------
struct Device {
    KSDEVICE pub{};
    ObjectBag bag;
    std::mutex mutex;        // KsAcquireDevice
    std::mutex objectsLock;  // factories and their filters
    std::vector<Factory*> factories;
};

inline Device* DeviceOf(PKSDEVICE device) { return reinterpret_cast<Device*>(device); }

struct Factory {
    KSFILTERFACTORY pub{};
    ObjectBag bag;
    Device* device = nullptr;
    std::vector<WCHAR> refString;  // empty: none
    ULONG createItemFlags = 0;
    std::vector<Filter*> filters;  // under device->objectsLock
};

struct Filter {
    KSFILTER pub{};
    ObjectBag bag;
    Factory* factory = nullptr;
    FileContext* file = nullptr;
    std::mutex control;       // serialises requests on the filter and pin creation
    std::vector<Pin*> pins;   // under control
};

inline Filter* FilterOf(PKSFILTER filter) { return reinterpret_cast<Filter*>(filter); }

// ---------------------------------------------------------------------------
// Frames and stream pointers.
struct ReadRequest;

struct Frame {
    KSSTREAM_HEADER header;  // the class driver's copy, written back at completion
    ReadRequest* request;
    ULONG index;             // within the request
    ULONG references = 0;    // clones on it
    bool passed = false;     // the leading edge has left it
    NTSTATUS status = STATUS_SUCCESS;
};

struct Pin;

// A client's read request. Its IRP carries a cancel routine while any of its
// frames is queued; who completes the IRP is settled under the pin's
// completionLock (see queue.cpp).
struct ReadRequest {
    PIRP irp;
    Pin* pin;
    PKSSTREAM_HEADER clientHeaders;
    ULONG count;
    ULONG outstanding;  // frames not yet written back
    NTSTATUS status;
    bool cancelRan;     // the cancel routine has run to its end
    bool handedOver;    // the cancel routine completes the IRP
};

struct StreamPointer {
    KSSTREAM_POINTER pub{};
    Frame* frame = nullptr;
    bool locked = false;
    bool clone = false;
    PFNKSSTREAMPOINTER cancelCallback = nullptr;
};

inline StreamPointer* PointerOf(PKSSTREAM_POINTER pointer) {
    return reinterpret_cast<StreamPointer*>(pointer);
}

struct Pin {
    KSPIN pub{};
    ObjectBag bag;
    Filter* filter = nullptr;
    FileContext* file = nullptr;
    KSGATE andGate{1, nullptr};
    std::mutex control;  // state changes, format changes, close

    // Processing: never concurrent with itself; a trigger during a run asks
    // for one more run. The processing mutex (held over Process and over
    // every state step) keeps Process apart from the minidriver's state
    // changes, so nothing is handed to the hardware once the pin has left
    // RUN. A trigger while the mutex is held is not lost: it runs when the
    // mutex is released, if the pin may process then.
    std::mutex processLock;
    std::condition_variable processIdle;
    bool processing = false;      // Process runs, holding the processing mutex
    bool mutexHeld = false;       // a state step holds the processing mutex
    ULONG mutexWaiters = 0;       // state steps waiting for it
    bool again = false;

    // Frame queue, stream pointers and clones.
    std::mutex queueLock;
    bool queueOpen = false;  // frames are accepted outside STOP only
    std::list<Frame*> frames;
    StreamPointer leadingEdge;
    std::list<StreamPointer*> clones;  // oldest first
    std::mutex completionLock;         // keeps completions in queue order
    std::condition_variable handoversDone;
    ULONG handovers = 0;               // requests whose cancel routine is still to complete them

    // Reference clock given by the client.
    std::mutex clockLock;
    Clock* clock = nullptr;
};

inline Pin* PinOf(PKSPIN pin) { return reinterpret_cast<Pin*>(pin); }

struct Clock {
    LONGLONG (*getTime)(PVOID context) = nullptr;
    PVOID context = nullptr;
    LONG references = 1;  // the client's handle, plus one per pin that uses it
};

// ---------------------------------------------------------------------------
// Internal entry points shared between the source files.

// Property dispatch for an object: tables in order (class-driver sets first).
NTSTATUS DispatchProperty(PIRP irp, const KSAUTOMATION_TABLE* const* tables, ULONG tableCount);
// Basic-support and default-value replies from an item's value description.
NTSTATUS WriteValuesDescription(const KSPROPERTY_ITEM* item, ULONG verb, PVOID data, ULONG dataLength,
                                ULONG* returned);
bool DataRangeMatches(const KSDATARANGE& a, const KSDATARANGE& b);

extern const KSAUTOMATION_TABLE kFilterClassTable;  // KSPROPSETID_Pin
extern const KSAUTOMATION_TABLE kPinClassTable;     // KSPROPSETID_Connection, KSPROPSETID_Stream

// The pin descriptor with index id of a filter descriptor (PinDescriptorSize stride).
const KSPIN_DESCRIPTOR_EX* PinDescriptorAt(const KSFILTER_DESCRIPTOR* descriptor, ULONG id);

NTSTATUS CreateFilter(Device* device, PIRP irp, PFILE_OBJECT file);
void CloseFilter(Filter* filter, PIRP irp);
NTSTATUS CreatePin(Filter* filter, PIRP irp, PFILE_OBJECT file, const KSPIN_CONNECT* connect, ULONG length);
void ClosePin(Pin* pin, PIRP irp);
void RemovePinFromFilter(Pin* pin);
void DestroyFactory(Factory* factory);

NTSTATUS SetPinState(Pin* pin, KSSTATE target);
NTSTATUS SetPinFormat(Pin* pin, const KSDATAFORMAT* format, ULONG length);
NTSTATUS QueueReadStream(Pin* pin, PIRP irp);
void TriggerProcessing(Pin* pin);
void FlushQueue(Pin* pin, bool dropClones);
void WaitHandovers(Pin* pin);
void WaitProcessingIdle(Pin* pin);
// The processing mutex: waits until Process is not running and no other
// holder has it. Release does not run deferred processing; the caller
// triggers it once it holds no lock of the pin.
void AcquireProcessingMutex(Pin* pin);
void ReleaseProcessingMutex(Pin* pin);

// Clocks: handles crossing in a request are checked against the live ones.
Clock* ReferenceClockFromHandle(HANDLE handle);
void ReleaseClock(Clock* clock);
Clock* CreateClock(LONGLONG (*getTime)(PVOID), PVOID context);

// Live file contexts, so that a handle in a request can be checked.
void RegisterFile(PFILE_OBJECT file);
void UnregisterFile(PFILE_OBJECT file);
// The file context of a handle that arrived in a request, or null when the
// handle is not a live file object of the class driver.
FileContext* LiveFileContext(HANDLE handle);

FileContext* FileContextOf(PIRP irp);

}  // namespace svks
