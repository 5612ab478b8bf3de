// The Kernel Streaming class driver as a minidriver sees it: descriptors
// (device, filter, pin, automation tables, property items and value
// descriptions), the objects the class driver creates from them (device,
// filter factory, filter, pin, stream pointers, gates) and the calls a
// minidriver makes on them.
//
// Threading: dispatch routines run on the requesting thread (PnP, a client's
// request, a state change). A pin's Process runs on the thread that
// triggered it (a buffer arrival or KsPinAttemptProcessing), never twice at
// once. Stream-pointer calls may come from any thread.
#pragma once

#include <platform/kernel.h>
#include <platform/ks/wire.h>


typedef struct KSDEVICE KSDEVICE, *PKSDEVICE;
typedef struct KSFILTERFACTORY KSFILTERFACTORY, *PKSFILTERFACTORY;
typedef struct KSFILTER KSFILTER, *PKSFILTER;
typedef struct KSPIN KSPIN, *PKSPIN;
typedef struct KSSTREAM_POINTER KSSTREAM_POINTER, *PKSSTREAM_POINTER;
typedef struct KSPROCESSPIN_INDEXENTRY KSPROCESSPIN_INDEXENTRY, *PKSPROCESSPIN_INDEXENTRY;
typedef struct KSNODE_DESCRIPTOR KSNODE_DESCRIPTOR, *PKSNODE_DESCRIPTOR;
typedef struct KSTOPOLOGY_CONNECTION KSTOPOLOGY_CONNECTION, *PKSTOPOLOGY_CONNECTION;
typedef struct KSCOMPONENTID KSCOMPONENTID, *PKSCOMPONENTID;
typedef struct KSMETHOD_SET KSMETHOD_SET, *PKSMETHOD_SET;
typedef struct KSEVENT_SET KSEVENT_SET, *PKSEVENT_SET;
typedef struct KSFASTPROPERTY_ITEM KSFASTPROPERTY_ITEM, *PKSFASTPROPERTY_ITEM;
typedef struct KSCLOCK_DISPATCH KSCLOCK_DISPATCH, *PKSCLOCK_DISPATCH;
typedef struct KSALLOCATOR_DISPATCH KSALLOCATOR_DISPATCH, *PKSALLOCATOR_DISPATCH;
typedef PVOID KSOBJECT_BAG;

#define KSDEVICE_DESCRIPTOR_VERSION 0x100
#define KSFILTER_DESCRIPTOR_VERSION ((ULONG)-1)

// Create-item flags of a filter factory.
#define KSCREATE_ITEM_SECURITYCHANGED 0x00000001
#define KSCREATE_ITEM_WILDCARD 0x00000002
#define KSCREATE_ITEM_NOPARAMETERS 0x00000004
#define KSCREATE_ITEM_FREEONSTOP 0x00000008

// Pin flags the class driver acts on.
#define KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING 0x00000010
#define KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY 0x00010000

typedef enum KSSTREAM_POINTER_STATE {
    KSSTREAM_POINTER_STATE_UNLOCKED = 0,
    KSSTREAM_POINTER_STATE_LOCKED = 1,
} KSSTREAM_POINTER_STATE;

typedef enum KSRESET { KSRESET_BEGIN = 0, KSRESET_END = 1 } KSRESET;

// ---------------------------------------------------------------------------
// Automation tables: property sets, items and value descriptions.
typedef NTSTATUS (*PFNKSHANDLER)(PIRP Irp, PKSIDENTIFIER Request, PVOID Data);

typedef struct KSPROPERTY_MEMBERSLIST {
    KSPROPERTY_MEMBERSHEADER MembersHeader = {};
    const VOID* Members;  // MembersCount members of MembersSize bytes
} KSPROPERTY_MEMBERSLIST, *PKSPROPERTY_MEMBERSLIST;

typedef struct KSPROPERTY_VALUES {
    KSIDENTIFIER PropTypeSet;  // {KSPROPTYPESETID_General, VT_I4, 0} for a LONG
    ULONG MembersListCount = {};
    const KSPROPERTY_MEMBERSLIST* MembersList = {};
} KSPROPERTY_VALUES, *PKSPROPERTY_VALUES;

typedef struct KSPROPERTY_ITEM {
    ULONG PropertyId = {};
    PFNKSHANDLER GetPropertyHandler = {};
    ULONG MinProperty = {};
    ULONG MinData = {};
    PFNKSHANDLER SetPropertyHandler = {};
    const KSPROPERTY_VALUES* Values = {};
    ULONG RelationsCount = {};
    const KSPROPERTY* Relations = {};
    PFNKSHANDLER SupportHandler = {};
    ULONG SerializedSize = {};
} KSPROPERTY_ITEM, *PKSPROPERTY_ITEM;

typedef struct KSPROPERTY_SET {
    const GUID* Set = {};
    ULONG PropertiesCount = {};
    const KSPROPERTY_ITEM* PropertyItem = {};
    ULONG FastIoCount = {};
    const KSFASTPROPERTY_ITEM* FastIoTable = {};
} KSPROPERTY_SET, *PKSPROPERTY_SET;

typedef struct KSAUTOMATION_TABLE {
    ULONG PropertySetsCount = {};
    ULONG PropertyItemSize;  // stride of the item arrays
    const KSPROPERTY_SET* PropertySets = {};
    ULONG MethodSetsCount = {};
    ULONG MethodItemSize = {};
    const KSMETHOD_SET* MethodSets = {};
    ULONG EventSetsCount = {};
    ULONG EventItemSize = {};
    const KSEVENT_SET* EventSets = {};
    PVOID Alignment = {};
} KSAUTOMATION_TABLE, *PKSAUTOMATION_TABLE;

// ---------------------------------------------------------------------------
// Device.
typedef enum _SYSTEM_POWER_STATE : ULONG { PowerSystemUnspecified = 0, PowerSystemWorking = 1 } SYSTEM_POWER_STATE;
typedef enum _DEVICE_POWER_STATE : ULONG { PowerDeviceUnspecified = 0, PowerDeviceD0 = 1 } DEVICE_POWER_STATE;
typedef enum _POWER_ACTION : ULONG { PowerActionNone = 0 } POWER_ACTION;
typedef struct _DEVICE_CAPABILITIES DEVICE_CAPABILITIES, *PDEVICE_CAPABILITIES;

typedef struct KSDEVICE_DISPATCH {
    NTSTATUS (*Add)(PKSDEVICE Device) = {};
    NTSTATUS (*Start)(PKSDEVICE Device, PIRP Irp, PCM_RESOURCE_LIST TranslatedResourceList,
                      PCM_RESOURCE_LIST UntranslatedResourceList) = {};
    NTSTATUS (*PostStart)(PKSDEVICE Device) = {};
    NTSTATUS (*QueryStop)(PKSDEVICE Device, PIRP Irp) = {};
    void (*CancelStop)(PKSDEVICE Device, PIRP Irp) = {};
    void (*Stop)(PKSDEVICE Device, PIRP Irp) = {};
    NTSTATUS (*QueryRemove)(PKSDEVICE Device, PIRP Irp) = {};
    void (*CancelRemove)(PKSDEVICE Device, PIRP Irp) = {};
    void (*Remove)(PKSDEVICE Device, PIRP Irp) = {};
    NTSTATUS (*QueryCapabilities)(PKSDEVICE Device, PIRP Irp, PDEVICE_CAPABILITIES Capabilities) = {};
    void (*SurpriseRemoval)(PKSDEVICE Device, PIRP Irp) = {};
    NTSTATUS (*QueryPower)(PKSDEVICE Device, PIRP Irp, DEVICE_POWER_STATE DeviceTo,
                           DEVICE_POWER_STATE DeviceFrom, SYSTEM_POWER_STATE SystemTo,
                           SYSTEM_POWER_STATE SystemFrom, POWER_ACTION Action) = {};
    void (*SetPower)(PKSDEVICE Device, PIRP Irp, DEVICE_POWER_STATE To, DEVICE_POWER_STATE From) = {};
    NTSTATUS (*QueryInterface)(PKSDEVICE Device, PIRP Irp) = {};
} KSDEVICE_DISPATCH, *PKSDEVICE_DISPATCH;

typedef struct KSFILTER_DESCRIPTOR KSFILTER_DESCRIPTOR, *PKSFILTER_DESCRIPTOR;

typedef struct KSDEVICE_DESCRIPTOR {
    const KSDEVICE_DISPATCH* Dispatch = {};
    ULONG FilterDescriptorsCount = {};
    const KSFILTER_DESCRIPTOR* const* FilterDescriptors = {};
    ULONG Version;  // KSDEVICE_DESCRIPTOR_VERSION
    ULONG Flags = {};
} KSDEVICE_DESCRIPTOR, *PKSDEVICE_DESCRIPTOR;

struct KSDEVICE {
    const KSDEVICE_DESCRIPTOR* Descriptor;
    KSOBJECT_BAG Bag;
    PVOID Context;
    PDEVICE_OBJECT FunctionalDeviceObject;
    PDEVICE_OBJECT PhysicalDeviceObject;
    PDEVICE_OBJECT NextDeviceObject;
    BOOLEAN Started;
    SYSTEM_POWER_STATE SystemPowerState;
    DEVICE_POWER_STATE DevicePowerState;
};

// ---------------------------------------------------------------------------
// Filter.
typedef struct KSFILTER_DISPATCH {
    NTSTATUS (*Create)(PKSFILTER Filter, PIRP Irp) = {};
    NTSTATUS (*Close)(PKSFILTER Filter, PIRP Irp) = {};
    NTSTATUS (*Process)(PKSFILTER Filter, PKSPROCESSPIN_INDEXENTRY ProcessPinsIndex) = {};
    NTSTATUS (*Reset)(PKSFILTER Filter) = {};
} KSFILTER_DISPATCH, *PKSFILTER_DISPATCH;

// Intersection: called for each of a pin's data ranges that matches the
// caller's range in major type, subtype and specifier. DataBufferSize 0 asks
// for the size (STATUS_BUFFER_OVERFLOW with *DataSize); Context is the filter.
typedef NTSTATUS (*PFNKSINTERSECTHANDLEREX)(PVOID Context, PIRP Irp, PKSP_PIN Pin, PKSDATARANGE DataRange,
                                            PKSDATARANGE MatchingDataRange, ULONG DataBufferSize,
                                            PVOID Data, PULONG DataSize);

typedef struct KSPIN_DISPATCH {
    NTSTATUS (*Create)(PKSPIN Pin, PIRP Irp) = {};
    NTSTATUS (*Close)(PKSPIN Pin, PIRP Irp) = {};
    NTSTATUS (*Process)(PKSPIN Pin) = {};
    void (*Reset)(PKSPIN Pin) = {};
    NTSTATUS (*SetDataFormat)(PKSPIN Pin, PKSDATAFORMAT OldFormat, PKSMULTIPLE_ITEM OldAttributeList,
                              const KSDATARANGE* DataRange, const KSATTRIBUTE_LIST* AttributeRange) = {};
    NTSTATUS (*SetDeviceState)(PKSPIN Pin, KSSTATE ToState, KSSTATE FromState) = {};
    NTSTATUS (*Connect)(PKSPIN Pin) = {};
    void (*Disconnect)(PKSPIN Pin) = {};
    const KSCLOCK_DISPATCH* Clock = {};
    const KSALLOCATOR_DISPATCH* Allocator = {};
} KSPIN_DISPATCH, *PKSPIN_DISPATCH;

typedef struct KSPIN_DESCRIPTOR {
    ULONG InterfacesCount = {};
    const KSPIN_INTERFACE* Interfaces = {};
    ULONG MediumsCount = {};
    const KSPIN_MEDIUM* Mediums = {};
    ULONG DataRangesCount = {};
    const PKSDATARANGE* DataRanges = {};
    KSPIN_DATAFLOW DataFlow = {};
    KSPIN_COMMUNICATION Communication = {};
    const GUID* Category = {};
    const GUID* Name = {};
    alignas(8) ULONG ConstrainedDataRangesCount = {};
    PKSDATARANGE* ConstrainedDataRanges = {};
} KSPIN_DESCRIPTOR, *PKSPIN_DESCRIPTOR;

typedef struct KSPIN_DESCRIPTOR_EX {
    const KSPIN_DISPATCH* Dispatch = {};
    const KSAUTOMATION_TABLE* AutomationTable = {};
    KSPIN_DESCRIPTOR PinDescriptor = {};
    ULONG Flags = {};
    ULONG InstancesPossible = {};
    ULONG InstancesNecessary = {};
    const KSALLOCATOR_FRAMING_EX* AllocatorFraming = {};
    PFNKSINTERSECTHANDLEREX IntersectHandler = {};
} KSPIN_DESCRIPTOR_EX, *PKSPIN_DESCRIPTOR_EX;

struct KSFILTER_DESCRIPTOR {
    const KSFILTER_DISPATCH* Dispatch = {};
    const KSAUTOMATION_TABLE* AutomationTable = {};
    ULONG Version;  // KSFILTER_DESCRIPTOR_VERSION
    ULONG Flags = {};
    const GUID* ReferenceGuid = {};
    ULONG PinDescriptorsCount = {};
    ULONG PinDescriptorSize;  // stride of PinDescriptors
    const KSPIN_DESCRIPTOR_EX* PinDescriptors = {};
    ULONG CategoriesCount = {};
    const GUID* Categories = {};
    ULONG NodeDescriptorsCount = {};
    ULONG NodeDescriptorSize = {};
    const KSNODE_DESCRIPTOR* NodeDescriptors = {};
    ULONG ConnectionsCount = {};
    const KSTOPOLOGY_CONNECTION* Connections = {};
    const KSCOMPONENTID* ComponentId = {};
};

struct KSFILTERFACTORY {
    const KSFILTER_DESCRIPTOR* FilterDescriptor;
    KSOBJECT_BAG Bag;
    PVOID Context;
};

struct KSFILTER {
    const KSFILTER_DESCRIPTOR* Descriptor;
    KSOBJECT_BAG Bag;
    PVOID Context;
};

struct KSPIN {
    const KSPIN_DESCRIPTOR_EX* Descriptor;
    KSOBJECT_BAG Bag;
    PVOID Context;
    ULONG Id;
    KSPIN_COMMUNICATION Communication;
    BOOLEAN ConnectionIsExternal;
    KSPIN_INTERFACE ConnectionInterface;
    KSPIN_MEDIUM ConnectionMedium;
    KSPRIORITY ConnectionPriority;
    PKSDATAFORMAT ConnectionFormat;
    PKSMULTIPLE_ITEM AttributeList;
    ULONG StreamHeaderSize;
    KSPIN_DATAFLOW DataFlow;
    KSSTATE DeviceState;  // the state the minidriver last accepted
    KSRESET ResetState;
    KSSTATE ClientState;  // the state the client asked for
};

// ---------------------------------------------------------------------------
// Gates: open while Count > 0.
typedef struct KSGATE KSGATE, *PKSGATE;
struct KSGATE {
    LONG Count;
    PKSGATE NextGate;
};

// ---------------------------------------------------------------------------
// Stream pointers.
typedef struct KSMAPPING KSMAPPING, *PKSMAPPING;
typedef struct KSSTREAM_POINTER_OFFSET {
    union {
        PUCHAR Data;
        PKSMAPPING Mappings;
    };
    ULONG Count;
    ULONG Remaining;  // bytes left in the frame on this side
} KSSTREAM_POINTER_OFFSET, *PKSSTREAM_POINTER_OFFSET;

struct KSSTREAM_POINTER {
    PVOID Context;  // a clone's context area, or null
    PKSPIN Pin;
    PKSSTREAM_HEADER StreamHeader;
    PKSSTREAM_POINTER_OFFSET Offset;  // OffsetOut on an output pin, OffsetIn on an input pin
    KSSTREAM_POINTER_OFFSET OffsetIn;
    KSSTREAM_POINTER_OFFSET OffsetOut;
};

typedef void (*PFNKSSTREAMPOINTER)(PKSSTREAM_POINTER StreamPointer);

// ---------------------------------------------------------------------------
// Reference clock handed to a pin by its client.
struct IKsReferenceClock {
    virtual NTSTATUS QueryInterface(REFIID Iid, PVOID* Interface) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual LONGLONG GetTime() = 0;  // 100-ns units
    virtual LONGLONG GetPhysicalTime() = 0;
    virtual LONGLONG GetCorrelatedTime(LONGLONG* SystemTime) = 0;
    virtual LONGLONG GetCorrelatedPhysicalTime(LONGLONG* SystemTime) = 0;
    virtual NTSTATUS GetResolution(PKSTIME Resolution) = 0;
    virtual NTSTATUS GetState(PKSSTATE State) = 0;

protected:
    ~IKsReferenceClock() = default;
};
typedef IKsReferenceClock* PIKSREFERENCECLOCK;

// ---------------------------------------------------------------------------
// Calls.
typedef void (*PFNKSFREE)(PVOID Data);

// Driver entry: remembers Descriptor for the driver and installs the class
// driver's AddDevice and dispatch routines on DriverObject.
SV_NODISCARD NTSTATUS KsInitializeDriver(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath,
                                         const KSDEVICE_DESCRIPTOR* Descriptor);
// The AddDevice the class driver installs; minidrivers rarely call it.
SV_NODISCARD NTSTATUS KsAddDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject);

// The device mutex: serialises a minidriver's own device-wide work.
void KsAcquireDevice(PKSDEVICE Device);
void KsReleaseDevice(PKSDEVICE Device);
PKSDEVICE KsGetDeviceForDeviceObject(PDEVICE_OBJECT FunctionalDeviceObject);

// Object bags. An item without a free callback is freed with ExFreePool.
// Items go when their object goes, including an object whose Create failed.
SV_NODISCARD NTSTATUS KsAddItemToObjectBag(KSOBJECT_BAG ObjectBag, PVOID Item, PFNKSFREE Free);
ULONG KsRemoveItemFromObjectBag(KSOBJECT_BAG ObjectBag, PVOID Item, BOOLEAN Free);
#define KsDiscard(Object, Pointer) KsRemoveItemFromObjectBag((Object)->Bag, (PVOID)(Pointer), TRUE)

// Copy-on-write of a descriptor the object points at: the copy (NewSize
// bytes, the first OldSize copied, the rest zeroed) goes into the object's bag
// under Tag and its address is stored back through PointerToPointer. A
// pointer that is already such a copy of at least NewSize bytes is kept.
SV_NODISCARD NTSTATUS _KsEdit(KSOBJECT_BAG ObjectBag, PVOID* PointerToPointer, ULONG NewSize, ULONG OldSize,
                              ULONG Tag);
#define KsEdit(Object, PointerToPointer, Tag)                                                   \
    _KsEdit((Object)->Bag, (PVOID*)(PointerToPointer), sizeof(**(PointerToPointer)),           \
            sizeof(**(PointerToPointer)), (Tag))
#define KsEditSized(Object, PointerToPointer, NewSize, OldSize, Tag) \
    _KsEdit((Object)->Bag, (PVOID*)(PointerToPointer), (NewSize), (OldSize), (Tag))

// Filter factories and filters.
SV_NODISCARD NTSTATUS KsCreateFilterFactory(PDEVICE_OBJECT DeviceObject, const KSFILTER_DESCRIPTOR* Descriptor,
                                            PCWSTR RefString, PVOID SecurityDescriptor, ULONG CreateItemFlags,
                                            PVOID SleepCallback, PVOID WakeCallback,
                                            PKSFILTERFACTORY* FilterFactory);
PKSDEVICE KsFilterFactoryGetDevice(PKSFILTERFACTORY FilterFactory);
PKSFILTERFACTORY KsFilterGetParentFilterFactory(PKSFILTER Filter);
PKSDEVICE KsFilterGetDevice(PKSFILTER Filter);
PKSFILTER KsGetFilterFromIrp(PIRP Irp);  // the filter a property or create request addresses
PKSPIN KsGetPinFromIrp(PIRP Irp);
PKSFILTER KsPinGetParentFilter(PKSPIN Pin);
PKSDEVICE KsPinGetDevice(PKSPIN Pin);

// Processing.
PKSGATE KsPinGetAndGate(PKSPIN Pin);
void KsGateTurnInputOn(PKSGATE Gate);
void KsGateTurnInputOff(PKSGATE Gate);
BOOLEAN KsGateCaptureThreshold(PKSGATE Gate);
void KsPinAttemptProcessing(PKSPIN Pin, BOOLEAN Asynchronous);

// Stream pointers.
PKSSTREAM_POINTER KsPinGetLeadingEdgeStreamPointer(PKSPIN Pin, KSSTREAM_POINTER_STATE State);
PKSSTREAM_POINTER KsPinGetFirstCloneStreamPointer(PKSPIN Pin);
PKSSTREAM_POINTER KsStreamPointerGetNextClone(PKSSTREAM_POINTER StreamPointer);
SV_NODISCARD NTSTATUS KsStreamPointerLock(PKSSTREAM_POINTER StreamPointer);
void KsStreamPointerUnlock(PKSSTREAM_POINTER StreamPointer, BOOLEAN Eject);
SV_NODISCARD NTSTATUS KsStreamPointerAdvance(PKSSTREAM_POINTER StreamPointer);
SV_NODISCARD NTSTATUS KsStreamPointerAdvanceOffsets(PKSSTREAM_POINTER StreamPointer, ULONG InUsed,
                                                    ULONG OutUsed, BOOLEAN Eject);
void KsStreamPointerAdvanceOffsetsAndUnlock(PKSSTREAM_POINTER StreamPointer, ULONG InUsed, ULONG OutUsed,
                                            BOOLEAN Eject);
SV_NODISCARD NTSTATUS KsStreamPointerClone(PKSSTREAM_POINTER StreamPointer, PFNKSSTREAMPOINTER CancelCallback,
                                           ULONG ContextSize, PKSSTREAM_POINTER* CloneStreamPointer);
NTSTATUS KsStreamPointerSetStatusCode(PKSSTREAM_POINTER StreamPointer, NTSTATUS Status);
void KsStreamPointerDelete(PKSSTREAM_POINTER StreamPointer);

// Reference clock: fails when the client gave the pin no master clock. The
// interface returned holds a reference; Release it.
SV_NODISCARD NTSTATUS KsPinGetReferenceClockInterface(PKSPIN Pin, PIKSREFERENCECLOCK* Interface);
