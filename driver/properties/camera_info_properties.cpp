// VideoControl (flips and frame rates) and camera information (identity,
// serial number, model code and the sixteen user registers). None of these
// reaches the camera: they answer from the ModelBlock.
#include "properties/camera_properties.h"

#include "properties/property_handlers.h"
#include "properties/property_requests.h"

namespace {

// Both flips, whatever the stream or range.
constexpr ULONG VideoControlCaps = KS_VideoControlFlag_FlipHorizontal | KS_VideoControlFlag_FlipVertical;

// Intervals are in 100-ns units, ten million to the second; with rates in hundredths of a frame a
// second, interval = 1000000000 / rate, so a rate of 1500 gives 666666, or 66.67 ms.
constexpr LONGLONG IntervalsPerSecond = 10000000;     // 100-ns units
constexpr LONGLONG IntervalsPerCentiRate = 1000000000;  // rates are in 1/100 frames per second

// No bound check here: each caller compares the index with DataRanges->Count before calling, and
// an index past the end is rejected as an invalid parameter.
const KS_DATARANGE_VIDEO* videoRangeAt(const ModelBlock& model, ULONG index) {
    return reinterpret_cast<const KS_DATARANGE_VIDEO*>(model.DataRanges->Ranges[index]);
}

NTSTATUS getActualFrameRate(const ModelBlock& model, PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
    if (propertyDataLength(Irp) < sizeof(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S))
        return STATUS_BUFFER_TOO_SMALL;
    // The range comes from the property part, the answer goes to the data part.
    const ULONG range = reinterpret_cast<PKSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S>(Request)->RangeIndex;
    if (range >= model.DataRanges->Count) return STATUS_INVALID_PARAMETER;
    // The camera runs at the slowest interval of the range until told otherwise.
    const LONGLONG slowest = videoRangeAt(model, range)->ConfigCaps.MaxFrameInterval;
    auto* reply = static_cast<PKSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S>(Data);
    reply->CurrentActualFrameRate = slowest;
    reply->CurrentMaxAvailableFrameRate = slowest;
    Irp->IoStatus.Information = sizeof(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S);
    return STATUS_SUCCESS;
}

// The intervals of a range: its rate list in offered order, or, for a range
// without one, every whole frames-per-second value from the fastest to the
// slowest.
NTSTATUS getFrameRates(const ModelBlock& model, PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
    const ULONG range = reinterpret_cast<PKSPROPERTY_VIDEOCONTROL_FRAME_RATES_S>(Request)->RangeIndex;
    if (range >= model.DataRanges->Count) return STATUS_INVALID_PARAMETER;
    // RateLists runs parallel to the ranges, so the same index picks the rate list of the format
    // behind this range.
    const FormatRateList& list = *model.DataRanges->RateLists[range];
    const KS_VIDEO_STREAM_CONFIG_CAPS& caps = videoRangeAt(model, range)->ConfigCaps;

    // A count above 16 is clamped to the Rates array's size, so at most 16 listed intervals are
    // reported.
    const ULONG listed = list.Count < MaxFormatRates ? list.Count : MaxFormatRates;
    LONGLONG fastestRate = 0, slowestRate = 0;
    ULONG count = listed;
    // Without a list, whole rates are counted between the range's ends, truncated by integer
    // division: MinFrameInterval 500000 and MaxFrameInterval 2500000 give 20 and 4, so 17
    // intervals, 500000 for 20 frames a second down to 2500000 for 4. Inverted ends give 0
    // entries.
    if (listed == 0) {
        fastestRate = IntervalsPerSecond / caps.MinFrameInterval;
        slowestRate = IntervalsPerSecond / caps.MaxFrameInterval;
        count = fastestRate >= slowestRate ? (ULONG)(fastestRate - slowestRate + 1) : 0;
    }
    // The reply is a KSMULTIPLE_ITEM header followed by count LONGLONG intervals: 17 intervals
    // need 8 + 136 = 144 bytes.
    const ULONG size = (ULONG)(sizeof(KSMULTIPLE_ITEM) + count * sizeof(LONGLONG));

    const ULONG length = propertyDataLength(Irp);
    // A zero-length buffer is a size probe: the needed size goes back in Information with
    // STATUS_BUFFER_OVERFLOW so the caller can allocate and ask again.
    if (length == 0) {
        Irp->IoStatus.Information = size;
        return STATUS_BUFFER_OVERFLOW;
    }
    // A buffer that is present but short gets neither data nor a size.
    if (length < size) {
        Irp->IoStatus.Information = 0;
        return STATUS_BUFFER_TOO_SMALL;
    }
    auto* reply = static_cast<PKSMULTIPLE_ITEM>(Data);
    reply->Size = size;
    reply->Count = count;
    // The data buffer carries no alignment promise beyond its header's.
    auto* intervals = reinterpret_cast<PUCHAR>(reply + 1);
    for (ULONG i = 0; i < count; ++i) {
        // Listed rates become intervals in list order, so 670 becomes 1492537; without a list each
        // entry is one whole frame a second slower than the one before, starting from the fastest.
        const LONGLONG interval = listed ? IntervalsPerCentiRate / list.Rates[i]
                                         : IntervalsPerSecond / (fastestRate - i);
        RtlCopyMemory(intervals + i * sizeof(LONGLONG), &interval, sizeof(interval));
    }
    Irp->IoStatus.Information = size;
    return STATUS_SUCCESS;
}

}  // namespace

// findPropertyTarget resolves the request to its ModelBlock; its failure status is returned
// unchanged.
NTSTATUS NTAPI videoControlGetHandler(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
    PropertyTarget target;
    const NTSTATUS status = findPropertyTarget(Irp, Request, PROPSETID_VIDCAP_VIDEOCONTROL, &target);
    if (!NT_SUCCESS(status)) return status;
    const ModelBlock& model = *target.Model;

    switch (Request->Id) {
    case KSPROPERTY_VIDEOCONTROL_CAPS: {
        if (propertyDataLength(Irp) < sizeof(KSPROPERTY_VIDEOCONTROL_CAPS_S)) return STATUS_BUFFER_TOO_SMALL;
        static_cast<PKSPROPERTY_VIDEOCONTROL_CAPS_S>(Data)->VideoControlCaps = VideoControlCaps;
        Irp->IoStatus.Information = sizeof(KSPROPERTY_VIDEOCONTROL_CAPS_S);
        return STATUS_SUCCESS;
    }
    case KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE:
        return getActualFrameRate(model, Irp, Request, Data);
    case KSPROPERTY_VIDEOCONTROL_FRAME_RATES:
        return getFrameRates(model, Irp, Request, Data);
    case KSPROPERTY_VIDEOCONTROL_MODE: {
        if (propertyDataLength(Irp) < sizeof(KSPROPERTY_VIDEOCONTROL_MODE_S)) return STATUS_BUFFER_TOO_SMALL;
        // Reports the mode last stored by videoControlSetHandler, which keeps only the flip bits.
        static_cast<PKSPROPERTY_VIDEOCONTROL_MODE_S>(Data)->Mode = (LONG)readVideoControlMode(*model.Properties);
        Irp->IoStatus.Information = sizeof(KSPROPERTY_VIDEOCONTROL_MODE_S);
        return STATUS_SUCCESS;
    }
    // Ids this set does not answer are invalid parameters here, while the camera-information set
    // returns STATUS_NOT_IMPLEMENTED for them.
    default:
        return STATUS_INVALID_PARAMETER;
    }
}

NTSTATUS NTAPI videoControlSetHandler(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
    PropertyTarget target;
    const NTSTATUS status = findPropertyTarget(Irp, Request, PROPSETID_VIDCAP_VIDEOCONTROL, &target);
    if (!NT_SUCCESS(status)) return status;
    // Mode is the only writable VideoControl property; caps, actual rate and rate list are
    // read-only.
    if (Request->Id != KSPROPERTY_VIDEOCONTROL_MODE) return STATUS_INVALID_PARAMETER;
    if (propertyDataLength(Irp) < sizeof(KSPROPERTY_VIDEOCONTROL_MODE_S)) return STATUS_BUFFER_TOO_SMALL;
    // Only the two flips are kept; the decoder applies them to every frame.
    const ULONG mode = (ULONG)static_cast<PKSPROPERTY_VIDEOCONTROL_MODE_S>(Data)->Mode & VideoControlCaps;
    writeVideoControlMode(*target.Model->Properties, mode);
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI extCameraInfoGetHandler(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
    PropertyTarget target;
    const NTSTATUS status = findPropertyTarget(Irp, Request, PROPSETID_ExtCameraInfo, &target);
    if (!NT_SUCCESS(status)) return status;
    // Every id needs at least an EXT_CAMERAINFO_S; the serial number checks its own larger size
    // below.
    if (propertyDataLength(Irp) < sizeof(EXT_CAMERAINFO_S)) return STATUS_BUFFER_TOO_SMALL;
    ModelBlock& model = *target.Model;
    auto* info = static_cast<EXT_CAMERAINFO_S*>(Data);

    switch (Request->Id) {
    case InfoVendorProduct:
        // Vendor id in the high 16 bits, product id in the low: vendor 0x1234 and product 0x5678
        // read as 0x12345678.
        info->a = model.VendorId << 16 | model.ProductId;
        break;
    case InfoRevision:
        info->a = model.Revision;
        break;
    case InfoSerialNumber: {
        if (propertyDataLength(Irp) < sizeof(EXT_CAMERAINFO_SERIAL_S)) return STATUS_BUFFER_TOO_SMALL;
        auto* serial = static_cast<EXT_CAMERAINFO_SERIAL_S*>(Data);
        // The whole array is copied, then its last unit is forced to 0, so the reply ends in a
        // terminator even when the stored serial fills every unit.
        RtlCopyMemory(serial->SerialNumber, model.SerialNumber, sizeof(serial->SerialNumber));
        serial->SerialNumber[SerialNumberUnits - 1] = 0;
        Irp->IoStatus.Information = sizeof(EXT_CAMERAINFO_SERIAL_S);
        return STATUS_SUCCESS;
    }
    case InfoModelCode:
        info->a = model.ModelCode;
        break;
    case InfoUserRegister: {
        // The index comes from the data part, not from the property header.
        const ULONG index = info->a;
        // Indices run from 0 to UserRegisterCount - 1; the set handler checks the same bound.
        if (index >= UserRegisterCount) return STATUS_INVALID_PARAMETER;
        // The no-fence read pairs with WriteULongNoFence in the set handler: each access moves one
        // whole ULONG, with no barrier ordering it against other memory.
        info->b = ReadULongNoFence(&model.UserRegisters[index]);
        break;
    }
    default:
        return STATUS_NOT_IMPLEMENTED;
    }
    Irp->IoStatus.Information = sizeof(EXT_CAMERAINFO_S);
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI extCameraInfoSetHandler(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
    PropertyTarget target;
    const NTSTATUS status = findPropertyTarget(Irp, Request, PROPSETID_ExtCameraInfo, &target);
    if (!NT_SUCCESS(status)) return status;
    // The model code is found by identification and cannot be set.
    if (Request->Id != InfoUserRegister) return STATUS_NOT_IMPLEMENTED;
    if (propertyDataLength(Irp) < sizeof(EXT_CAMERAINFO_S)) return STATUS_BUFFER_TOO_SMALL;
    const auto* info = static_cast<const EXT_CAMERAINFO_S*>(Data);
    const ULONG index = info->a;
    if (index >= UserRegisterCount) return STATUS_INVALID_PARAMETER;
    // Only the ModelBlock copy changes; the get handler reads it back by the same index.
    WriteULongNoFence(&target.Model->UserRegisters[index], info->b);
    Irp->IoStatus.Information = sizeof(EXT_CAMERAINFO_S);
    return STATUS_SUCCESS;
}
