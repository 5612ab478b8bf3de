// Filter dispatch: Create gives each filter its context and private copies of
// the descriptors it may change.
#include "device.h"
#include "model_block.h"

// Allocates and bags the filter's zeroed context first, so it is freed with the filter on every
// later return. That includes the failure when the device has no model yet.
NTSTATUS ksFilterCreate(PKSFILTER Filter, PIRP Irp) {
    UNREFERENCED_PARAMETER(Irp);
    CameraDeviceContext* device = deviceContextOfFilter(Filter);

    auto* context = (FilterContext*)ExAllocatePoolWithTag(NonPagedPool, sizeof(FilterContext),
                                                          TagDriverObject);
    if (!context) return STATUS_INSUFFICIENT_RESOURCES;
    RtlZeroMemory(context, sizeof(FilterContext));
    context->Filter = Filter;
    context->Device = device;
    NTSTATUS status = KsAddItemToObjectBag(Filter->Bag, context, nullptr);
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(context, TagDriverObject);
        return status;
    }
    // From here on the bag frees the context, whatever happens.
    Filter->Context = context;
    if (!device || !device->Model) return STATUS_INSUFFICIENT_RESOURCES;
    const ModelBlock& model = *device->Model;

    // KsEdit gives this filter its own copy of the descriptor, and KsEditSized its own pin
    // descriptor array of count times size bytes. The changes below therefore never touch the
    // model's shared descriptor.
    status = KsEdit(Filter, &Filter->Descriptor, TagKsEdit);
    if (!NT_SUCCESS(status)) return status;
    auto* descriptor = const_cast<KSFILTER_DESCRIPTOR*>(Filter->Descriptor);
    status = KsEditSized(Filter, &descriptor->PinDescriptors,
                         descriptor->PinDescriptorsCount * descriptor->PinDescriptorSize,
                         descriptor->PinDescriptorsCount * descriptor->PinDescriptorSize, TagKsEdit);
    if (!NT_SUCCESS(status)) return status;

    // Only the first pin descriptor changes: it takes the model's pin flags and points at the
    // model's data ranges without copying them.
    auto* pin = const_cast<KSPIN_DESCRIPTOR_EX*>(descriptor->PinDescriptors);
    pin->Flags = model.PinFlags->PinFlags;
    pin->PinDescriptor.DataRangesCount = model.DataRanges->Count;
    pin->PinDescriptor.DataRanges = model.DataRanges->Ranges;
    return status;
}
