// The capture pin (see capture_pin.h).
#include "ks/capture_pin.h"

#include "model/model_block.h"
#include "properties/property_block.h"
#include "usb/camera_device.h"
#include "usb/transport.h"

namespace {

constexpr ULONG VideoInfoFixedBytes = offsetof(KS_VIDEOINFOHEADER, bmiHeader);  // 48
constexpr ULONG DataRangeVideoInfoOffset = offsetof(KS_DATARANGE_VIDEO, VideoInfoHeader);  // 208
constexpr ULONG FrameOptionsTimed =
    KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;  // 0x110

CapturePinContext* contextOf(PKSPIN Pin) { return static_cast<CapturePinContext*>(Pin->Context); }

BOOLEAN pinFrameDone(PVOID Sink, ULONG ByteCount);
BOOLEAN pinFrameFailed(PVOID Sink, NTSTATUS Status);

const FrameSinkOperations PinFrameSinkOperations = {
    .FrameDone = pinFrameDone,
    .FrameFailed = pinFrameFailed,
};

VOID NTAPI freePinContext(PVOID Item) {
    auto* context = static_cast<CapturePinContext*>(Item);
    context->Operations = nullptr;
    ExFreePoolWithTag(context, TagDriverObject);
}

// Picks the frame layout of the connection format's size and keeps a private
// copy of its video info header; the pin keeps its previous layout and copy
// when either cannot be had.
PKS_VIDEOINFOHEADER selectFrameLayout(CapturePinContext* Context) {
    PKSPIN pin = Context->Pin;
    const auto* format = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(pin->ConnectionFormat);
    const KS_BITMAPINFOHEADER& bitmap = format->VideoInfoHeader.bmiHeader;
    const FrameLayout* layout = findFrameLayout(Context->Device, bitmap.biWidth, bitmap.biHeight);
    if (!layout) return nullptr;
    const SIZE_T size = VideoInfoFixedBytes + (SIZE_T)bitmap.biSize;
    auto* copy = static_cast<PKS_VIDEOINFOHEADER>(ExAllocatePoolWithTag(NonPagedPool, size, TagVideoInfo));
    if (!copy) return nullptr;
    if (!NT_SUCCESS(KsAddItemToObjectBag(pin->Bag, copy, nullptr))) {
        ExFreePoolWithTag(copy, TagVideoInfo);
        return nullptr;
    }
    RtlCopyMemory(copy, &format->VideoInfoHeader, size);
    PKS_VIDEOINFOHEADER previous = Context->VideoInfo;
    Context->Layout = layout;
    Context->VideoInfo = copy;
    if (previous) (void)KsDiscard(pin, previous);  // returns the count removed, 1: it was bagged above
    return copy;
}

// Buffers of biSizeImage + 512 bytes (width x height + 1024 with the format
// the intersection gives), as many as the layout asks for. The descriptor and
// its framing are the pin's own copies by now.
VOID applyFraming(CapturePinContext* Context) {
    auto* descriptor = const_cast<KSPIN_DESCRIPTOR_EX*>(Context->Pin->Descriptor);
    auto* framing = const_cast<KSALLOCATOR_FRAMING_EX*>(descriptor->AllocatorFraming);
    const ULONG frameSize = Context->VideoInfo->bmiHeader.biSizeImage + FrameHeaderBytes;
    KS_FRAMING_ITEM& item = framing->FramingItem[0];
    item.Frames = Context->Layout->AllocatorFrames;
    item.PhysicalRange.MinFrameSize = item.PhysicalRange.MaxFrameSize = frameSize;
    item.PhysicalRange.Stepping = 0;
    item.FramingRange.Range.MinFrameSize = item.FramingRange.Range.MaxFrameSize = frameSize;
    item.FramingRange.Range.Stepping = 0;
}

NTSTATUS NTAPI ksPinCreate(PKSPIN Pin, PIRP Irp) {
    UNREFERENCED_PARAMETER(Irp);
    auto* context = static_cast<CapturePinContext*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(CapturePinContext), TagDriverObject));
    if (!context) return STATUS_INSUFFICIENT_RESOURCES;
    RtlZeroMemory(context, sizeof(*context));
    context->Operations = &PinFrameSinkOperations;
    context->Pin = Pin;
    PKSDEVICE device = KsPinGetDevice(Pin);
    context->Device = device ? static_cast<CameraDeviceContext*>(device->Context) : nullptr;
    NTSTATUS status = KsAddItemToObjectBag(Pin->Bag, context, KS_CALLBACK(PFNKSFREE, freePinContext));
    if (!NT_SUCCESS(status)) {
        freePinContext(context);
        return status;
    }
    Pin->Context = context;  // from here on the bag frees it, whatever happens

    if (!context->Device || !context->Device->Model || !selectFrameLayout(context))
        return STATUS_INSUFFICIENT_RESOURCES;

    status = KsEdit(Pin, &Pin->Descriptor, TagKsEdit);
    if (!NT_SUCCESS(status)) return status;
    auto* descriptor = const_cast<KSPIN_DESCRIPTOR_EX*>(Pin->Descriptor);
    status = KsEdit(Pin, &descriptor->AllocatorFraming, TagKsEdit);
    if (!NT_SUCCESS(status)) return status;
    applyFraming(context);

    KsGateTurnInputOff(KsPinGetAndGate(Pin));  // processing waits for RUN
    return status;
}

NTSTATUS NTAPI pinSetDataFormat(PKSPIN Pin, PKSDATAFORMAT OldFormat, PKSMULTIPLE_ITEM OldAttributeList,
                                const KSDATARANGE* DataRange, const KSATTRIBUTE_LIST* AttributeRange) {
    UNREFERENCED_PARAMETER(OldAttributeList);
    UNREFERENCED_PARAMETER(AttributeRange);
    const KSDATAFORMAT* format = Pin->ConnectionFormat;
    if (!IsEqualGUID(format->Specifier, KSDATAFORMAT_SPECIFIER_VIDEOINFO) ||
        format->FormatSize < sizeof(KS_DATAFORMAT_VIDEOINFOHEADER))
        return STATUS_NO_MATCH;
    const auto* video = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format);
    const KS_BITMAPINFOHEADER& bitmap = video->VideoInfoHeader.bmiHeader;
    if ((ULONGLONG)VideoInfoFixedBytes + bitmap.biSize > format->FormatSize - sizeof(KSDATAFORMAT))
        return STATUS_INVALID_PARAMETER;

    const KS_BITMAPINFOHEADER& wanted =
        reinterpret_cast<const KS_DATARANGE_VIDEO*>(DataRange)->VideoInfoHeader.bmiHeader;
    if (bitmap.biWidth != wanted.biWidth || bitmap.biHeight != wanted.biHeight ||
        bitmap.biCompression != wanted.biCompression)
        return STATUS_NO_MATCH;

    const ULONGLONG rows = bitmap.biHeight < 0 ? -(LONGLONG)bitmap.biHeight : (LONGLONG)bitmap.biHeight;
    const ULONGLONG width = bitmap.biWidth < 0 ? 0 : (ULONGLONG)bitmap.biWidth;
    const ULONGLONG bytes = width * rows * (bitmap.biBitCount / 8U);  // at most 2^31 x 2^31 x 8191 / 8
    if (bytes > 0xFFFFFFFFULL || bytes > bitmap.biSizeImage) return STATUS_INVALID_PARAMETER;

    if (!OldFormat) return STATUS_SUCCESS;  // at creation: ksPinCreate picks the layout
    if (Pin->DeviceState != KSSTATE_STOP) return STATUS_INVALID_DEVICE_STATE;
    CapturePinContext* context = contextOf(Pin);
    if (!selectFrameLayout(context)) return STATUS_INSUFFICIENT_RESOURCES;
    // The buffers must follow the new size, or a larger frame would be
    // written into buffers framed for the old one.
    applyFraming(context);
    return STATUS_SUCCESS;
}

// Completes every clone of the pin, oldest first, as cancelled and empty.
VOID cancelFrameClones(CapturePinContext* Context) {
    while (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(Context->Pin)) {
        clone->StreamHeader->DataUsed = 0;
        (void)KsStreamPointerSetStatusCode(clone, STATUS_CANCELLED);  // fails only for a stream pointer that is gone
        KsStreamPointerDelete(clone);
    }
    Context->PendingClone = nullptr;
}

// Ends a pin's hold on the device: transport, claim and clock.
VOID releasePinDevice(CapturePinContext* Context) {
    if (UsbCameraDevice* usb = Context->UsbDevice) {
        (void)usb->Operations->releaseStream(usb);  // always succeeds
        releaseDevice(Context->Device);
        Context->UsbDevice = nullptr;
    }
    if (Context->ReferenceClock) {
        (void)Context->ReferenceClock->Release();  // the remaining count is the clock's business
        Context->ReferenceClock = nullptr;
    }
}

NTSTATUS NTAPI pinSetDeviceState(PKSPIN Pin, KSSTATE ToState, KSSTATE FromState) {
    CapturePinContext* context = contextOf(Pin);
    switch (ToState) {
    case KSSTATE_ACQUIRE: {
        if (FromState != KSSTATE_STOP) return STATUS_SUCCESS;
        UsbCameraDevice* usb = claimDevice(context->Device, reinterpret_cast<FrameSink*>(context));
        if (!usb) return STATUS_SHARING_VIOLATION;
        context->UsbDevice = usb;
        const NTSTATUS status = usb->Operations->prepareStream(usb, context->Layout,
                                                               (ULONG)context->VideoInfo->AvgTimePerFrame);
        if (!NT_SUCCESS(status)) {
            // A pin that never acquired must not keep the camera claimed, nor
            // the thread and contexts a half-done preparation left.
            releasePinDevice(context);
            return status;
        }
        PIKSREFERENCECLOCK clock = nullptr;
        if (NT_SUCCESS(KsPinGetReferenceClockInterface(Pin, &clock))) context->ReferenceClock = clock;
        return status;
    }
    case KSSTATE_PAUSE:
        if (FromState == KSSTATE_RUN) {
            KsGateTurnInputOff(KsPinGetAndGate(Pin));
            (void)context->UsbDevice->Operations->stopStream(context->UsbDevice);  // its status changes nothing
            cancelFrameClones(context);
        }
        return STATUS_SUCCESS;
    case KSSTATE_RUN: {
        KsGateTurnInputOn(KsPinGetAndGate(Pin));
        KsPinAttemptProcessing(Pin, TRUE);
        InterlockedExchange(&context->ProcessingRequested, 0);
        UsbCameraDevice* usb = context->UsbDevice;
        const NTSTATUS status = usb->Operations->startStream(usb);
        if (!NT_SUCCESS(status)) {
            // The pin stays in PAUSE: so must the transport and the gate.
            KsGateTurnInputOff(KsPinGetAndGate(Pin));
            (void)usb->Operations->stopStream(usb);  // the start's failure is what the pin reports
            cancelFrameClones(context);
        }
        return status;
    }
    case KSSTATE_STOP:
        releasePinDevice(context);
        return STATUS_SUCCESS;
    }
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI pinProcess(PKSPIN Pin) {
    CapturePinContext* context = contextOf(Pin);
    UsbCameraDevice* usb = context->UsbDevice;
    PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(Pin, KSSTREAM_POINTER_STATE_LOCKED);
    if (!leading) {
        InterlockedExchange(&context->ProcessingRequested, 1);
        return STATUS_PENDING;
    }

    NTSTATUS status = STATUS_SUCCESS;
    while (NT_SUCCESS(status)) {
        PKSSTREAM_HEADER header = leading->StreamHeader;
        // A frame without data, or one too small for a whole frame (the
        // transport writes the samples behind the header at fixed offsets),
        // is passed over.
        if (!header->Data || header->FrameExtent == 0 ||
            (!context->PendingClone && leading->OffsetOut.Remaining < context->Layout->FrameBytes)) {
            status = KsStreamPointerAdvance(leading);
            continue;
        }
        PKSSTREAM_POINTER clone = context->PendingClone;
        if (!clone) {
            status = KsStreamPointerAdvanceOffsets(leading, 0, FrameHeaderBytes, FALSE);  // room for the block
            if (!NT_SUCCESS(status)) break;
            status = KsStreamPointerClone(leading, nullptr, sizeof(FrameChunkList), &clone);
            if (NT_SUCCESS(status)) {
                status = usb->Operations->describeFrame(usb, clone);
                if (!NT_SUCCESS(status)) KsStreamPointerDelete(clone);
            }
            if (!NT_SUCCESS(status)) {
                KsStreamPointerUnlock(leading, FALSE);
                break;
            }
        }
        const ULONG queued = usb->Operations->submitFrame(usb, static_cast<FrameChunkList*>(clone->Context));
        if (queued == 0) {  // no frame node: wait for a completed frame
            context->PendingClone = clone;
            status = STATUS_PENDING;
            break;
        }
        context->PendingClone = nullptr;
        // One frame per buffer: a buffer larger than the framing is consumed
        // whole, so that no chunk list is ever queued twice.
        status = KsStreamPointerAdvanceOffsets(leading, 0, leading->OffsetOut.Remaining, FALSE);
    }
    if (NT_SUCCESS(status)) KsStreamPointerUnlock(leading, FALSE);
    if (status == STATUS_DEVICE_NOT_READY) status = STATUS_SUCCESS;  // no more buffers
    if (!NT_SUCCESS(status) || status == STATUS_PENDING)
        InterlockedExchange(&context->ProcessingRequested, 1);
    return status;
}

// On the transfer thread, through the device's frame sink.
BOOLEAN pinFrameDone(PVOID Sink, ULONG ByteCount) {
    auto* context = static_cast<CapturePinContext*>(Sink);
    if (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(context->Pin)) {
        PKSSTREAM_HEADER header = clone->StreamHeader;
        header->DataUsed += ByteCount;
        const auto* frame = static_cast<const FrameChunkList*>(clone->Context);
        if (ByteCount < clone->OffsetOut.Remaining && header->DataUsed < frame->FrameBytes) {
            (void)KsStreamPointerAdvanceOffsets(clone, 0, ByteCount, FALSE);  // stays inside the frame: n < remaining
        } else {
            header->Duration = context->VideoInfo->AvgTimePerFrame;
            header->PresentationTime.Numerator = 1;
            header->PresentationTime.Denominator = 1;
            if (context->ReferenceClock) {
                header->PresentationTime.Time = context->ReferenceClock->GetTime();
                header->OptionsFlags = FrameOptionsTimed;
            } else {
                header->PresentationTime.Time = 0;
            }
            copyPropertyBlock(header->Data, context->Device->Model->Properties);
            KsStreamPointerDelete(clone);  // the frame goes downstream
        }
    }
    if (InterlockedExchange(&context->ProcessingRequested, 0) != 0) KsPinAttemptProcessing(context->Pin, TRUE);
    return TRUE;
}

// On the transfer thread, when the camera is gone: the oldest frame goes
// back empty with the failure, so that the client learns of it at once
// rather than when it stops the pin.
BOOLEAN pinFrameFailed(PVOID Sink, NTSTATUS Status) {
    auto* context = static_cast<CapturePinContext*>(Sink);
    if (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(context->Pin)) {
        clone->StreamHeader->DataUsed = 0;
        (void)KsStreamPointerSetStatusCode(clone, Status);  // fails only for a stream pointer that is gone
        KsStreamPointerDelete(clone);
    }
    if (InterlockedExchange(&context->ProcessingRequested, 0) != 0) KsPinAttemptProcessing(context->Pin, TRUE);
    return TRUE;
}

}  // namespace

const FrameLayout* findFrameLayout(const CameraDeviceContext* Device, LONG Width, LONG Height) {
    if (!Device || !Device->Model) return nullptr;
    const FrameLayoutList* list = Device->Model->FrameLayouts;
    for (ULONG i = 0; i < list->Count; ++i) {
        const FrameLayout& layout = list->Layouts[i];
        if ((LONG)layout.Width == Width && (LONG)layout.Height == Height) return &layout;
    }
    return nullptr;
}

NTSTATUS NTAPI pinIntersect(PVOID Context, PIRP Irp, PKSP_PIN Pin, PKSDATARANGE DataRange,
                             PKSDATARANGE MatchingDataRange, ULONG DataBufferSize, PVOID Data,
                             PULONG DataSize) {
    UNREFERENCED_PARAMETER(Irp);
    UNREFERENCED_PARAMETER(Pin);
    if (!IsEqualGUID(DataRange->Specifier, KSDATAFORMAT_SPECIFIER_VIDEOINFO) || DataRange->FormatSize < sizeof(KS_DATARANGE_VIDEO))
        return STATUS_NO_MATCH;
    const auto* caller = reinterpret_cast<const KS_DATARANGE_VIDEO*>(DataRange);
    const auto* mine = reinterpret_cast<const KS_DATARANGE_VIDEO*>(MatchingDataRange);
    if (caller->bFixedSizeSamples != mine->bFixedSizeSamples ||
        caller->bTemporalCompression != mine->bTemporalCompression ||
        caller->StreamDescriptionFlags != mine->StreamDescriptionFlags ||
        caller->MemoryAllocationFlags != mine->MemoryAllocationFlags ||
        !RtlEqualMemory(&caller->ConfigCaps, &mine->ConfigCaps, sizeof(KS_VIDEO_STREAM_CONFIG_CAPS)))
        return STATUS_NO_MATCH;

    const KS_BITMAPINFOHEADER& bitmap = caller->VideoInfoHeader.bmiHeader;
    const ULONGLONG headerBytes = (ULONGLONG)VideoInfoFixedBytes + bitmap.biSize;
    if (headerBytes > DataRange->FormatSize - DataRangeVideoInfoOffset) return STATUS_INVALID_PARAMETER;

    const ULONG resultSize = (ULONG)(sizeof(KSDATAFORMAT) + headerBytes);  // biSize + 112
    *DataSize = resultSize;
    if (DataBufferSize == 0) return STATUS_BUFFER_OVERFLOW;
    if (DataBufferSize < resultSize) return STATUS_BUFFER_TOO_SMALL;

    const FrameLayout* layout =
        findFrameLayout(deviceContextOfFilter(static_cast<PKSFILTER>(Context)), bitmap.biWidth, bitmap.biHeight);
    const ULONG sampleSize = layout ? layout->FrameBytes : 0;
    // The client's buffer need not be aligned: fields are written bytewise.
    auto* out = static_cast<PUCHAR>(Data);
    RtlCopyMemory(out, MatchingDataRange, sizeof(KSDATAFORMAT));
    RtlCopyMemory(out + offsetof(KSDATAFORMAT, FormatSize), &resultSize, sizeof(ULONG));
    RtlCopyMemory(out + offsetof(KSDATAFORMAT, SampleSize), &sampleSize, sizeof(ULONG));
    RtlCopyMemory(out + sizeof(KSDATAFORMAT), &caller->VideoInfoHeader, (SIZE_T)headerBytes);
    RtlCopyMemory(out + sizeof(KSDATAFORMAT) + offsetof(KS_VIDEOINFOHEADER, bmiHeader.biSizeImage), &sampleSize,
                  sizeof(ULONG));
    return STATUS_SUCCESS;
}

const KSPIN_DISPATCH CapturePinDispatch = {
    .Create = KS_CALLBACK(PFNKSPINIRP, ksPinCreate),
    .Close = nullptr,
    .Process = KS_CALLBACK(PFNKSPIN, pinProcess),
    .Reset = nullptr,
    .SetDataFormat = KS_CALLBACK(PFNKSPINSETDATAFORMAT, pinSetDataFormat),
    .SetDeviceState = KS_CALLBACK(PFNKSPINSETDEVICESTATE, pinSetDeviceState),
    .Connect = nullptr,
    .Disconnect = nullptr,
    .Clock = nullptr,
    .Allocator = nullptr,
};
