// The filter (see filter.h): Create, its dispatch table and the routines the
// model's descriptors route to.
#include "ks/filter.h"

#include "ks/capture_pin.h"
#include "ks/device.h"
#include "properties/property_handlers.h"
#include "properties/property_requests.h"

// Allocates and bags the filter's context first, so Filter->Context is set even when the create
// then fails. It then gives the filter private copies of its descriptor and pin descriptors, and
// points the first pin descriptor at the model's pin flags and data ranges.
NTSTATUS NTAPI ksFilterCreate(PKSFILTER Filter, PIRP Irp) {
    UNREFERENCED_PARAMETER(Irp);
    CameraDeviceContext* device = deviceContextOfFilter(Filter);

    // The pool allocation is not zero-filled, so the context is zeroed before its two fields are
    // set.
    auto* context = (FilterContext*)ExAllocatePoolWithTag(NonPagedPool, sizeof(FilterContext),
                                                          TagDriverObject);
    if (!context) return STATUS_INSUFFICIENT_RESOURCES;
    RtlZeroMemory(context, sizeof(FilterContext));
    context->Filter = Filter;
    context->Device = device;
    NTSTATUS status = KsAddItemToObjectBag(Filter->Bag, context, nullptr);
    // A failed bag insertion leaves the context with the caller, so it is freed here. Past this
    // point only the bag frees it.
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(context, TagDriverObject);
        return status;
    }
    // From here on the bag frees the context, whatever happens.
    Filter->Context = context;
    // Device is null when the filter has no KS device. Model is null unless ksDeviceStart got as
    // far as bagging the model block.
    if (!device || !device->Model) return STATUS_INSUFFICIENT_RESOURCES;
    const ModelBlock& model = *device->Model;

    // KsEdit swaps Filter->Descriptor for a copy owned by this filter. The edits below then touch
    // only this filter and not the descriptor the factory was made from.
    status = KsEdit(Filter, &Filter->Descriptor, TagKsEdit);
    if (!NT_SUCCESS(status)) return status;
    auto* descriptor = const_cast<KSFILTER_DESCRIPTOR*>(Filter->Descriptor);
    // KsEdit copied only the top structure, so the pin array still points at the shared one. This
    // copy of count × size bytes makes the pin writes private too.
    status = KsEditSized(Filter, &descriptor->PinDescriptors,
                         descriptor->PinDescriptorsCount * descriptor->PinDescriptorSize,
                         descriptor->PinDescriptorsCount * descriptor->PinDescriptorSize, TagKsEdit);
    if (!NT_SUCCESS(status)) return status;

    // Only the first pin descriptor is rewritten. Its data ranges point into the model block,
    // which lives in the device's bag.
    auto* pin = const_cast<KSPIN_DESCRIPTOR_EX*>(descriptor->PinDescriptors);
    pin->Flags = model.PinFlags->PinFlags;
    pin->PinDescriptor.DataRangesCount = model.DataRanges->Count;
    pin->PinDescriptor.DataRanges = model.DataRanges->Ranges;
    return status;
}

namespace {

// Only Create is served; Close, Process and Reset are left to the class driver.
const KSFILTER_DISPATCH FilterDispatch = {
    .Create = KS_CALLBACK(PFNKSFILTERIRP, ksFilterCreate),
    .Close = nullptr,
    .Process = nullptr,
    .Reset = nullptr,
};

// The camera-information set and the facade's set are the same in every model.
const KSPROPERTY_ITEM CameraInfoItems[] = {
    {.PropertyId = 0, .GetPropertyHandler = KS_CALLBACK(PFNKSHANDLER, extCameraInfoGetHandler), .MinProperty = sizeof(EXT_CAMERAINFO_S), .MinData = sizeof(EXT_CAMERAINFO_S)},
    {.PropertyId = 1, .GetPropertyHandler = KS_CALLBACK(PFNKSHANDLER, extCameraInfoGetHandler), .MinProperty = sizeof(EXT_CAMERAINFO_S), .MinData = sizeof(EXT_CAMERAINFO_S)},
    {.PropertyId = 2, .GetPropertyHandler = KS_CALLBACK(PFNKSHANDLER, extCameraInfoGetHandler), .MinProperty = sizeof(EXT_CAMERAINFO_SERIAL_S),
     .MinData = sizeof(EXT_CAMERAINFO_SERIAL_S)},
    {.PropertyId = 3, .GetPropertyHandler = KS_CALLBACK(PFNKSHANDLER, extCameraInfoGetHandler), .MinProperty = sizeof(EXT_CAMERAINFO_S), .MinData = sizeof(EXT_CAMERAINFO_S),
     .SetPropertyHandler = KS_CALLBACK(PFNKSHANDLER, extCameraInfoSetHandler)},
    {.PropertyId = 4, .GetPropertyHandler = KS_CALLBACK(PFNKSHANDLER, extCameraInfoGetHandler), .MinProperty = sizeof(EXT_CAMERAINFO_S), .MinData = sizeof(EXT_CAMERAINFO_S),
     .SetPropertyHandler = KS_CALLBACK(PFNKSHANDLER, extCameraInfoSetHandler)},
};
// Items 0 to 4 share one get handler, and only items 3 and 4 are settable. Item 2 is sized for the
// serial structure.
static_assert(ARRAYSIZE(CameraInfoItems) == 5);
// The facade's one item: declared so the set shows, served by nothing.
const KSPROPERTY_ITEM FacadeItems[] = {
    {.PropertyId = 0, .MinProperty = sizeof(KSPROPERTY), .MinData = sizeof(KSPROPERTY)},
};

}  // namespace

// ksDeviceStart hands this table to buildModelDescriptors, which routes the model's descriptors
// and property sets to these routines.
const FilterRoutines CameraFilterRoutines = {
    .FilterDispatch = &FilterDispatch,
    .CapturePinDispatch = &CapturePinDispatch,
    .CapturePinIntersect = KS_CALLBACK(PFNKSINTERSECTHANDLEREX, pinIntersect),
    .VideoProcAmpGet = KS_CALLBACK(PFNKSHANDLER, videoProcAmpGetHandler),
    .VideoProcAmpSet = KS_CALLBACK(PFNKSHANDLER, videoProcAmpSetHandler),
    .CameraControlGet = KS_CALLBACK(PFNKSHANDLER, cameraControlGetHandler),
    .CameraControlSet = KS_CALLBACK(PFNKSHANDLER, cameraControlSetHandler),
    .VideoControlGet = KS_CALLBACK(PFNKSHANDLER, videoControlGetHandler),
    .VideoControlSet = KS_CALLBACK(PFNKSHANDLER, videoControlSetHandler),
    .ExtCameraControlGet = KS_CALLBACK(PFNKSHANDLER, extCameraControlGetHandler),
    .ExtCameraControlSet = KS_CALLBACK(PFNKSHANDLER, extCameraControlSetHandler),
    .ExtCameraIO = KS_CALLBACK(PFNKSHANDLER, extCameraIOHandler),
    .ExtPhisicalIO = KS_CALLBACK(PFNKSHANDLER, extPhisicalIOHandler),
    .CameraInfoItems = CameraInfoItems,
    .CameraInfoItemCount = ARRAYSIZE(CameraInfoItems),
    .FacadeItems = FacadeItems,
    .FacadeItemCount = ARRAYSIZE(FacadeItems),
};
