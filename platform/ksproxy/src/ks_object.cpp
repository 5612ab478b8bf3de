// The proxy's KS filter (see ks_object.h).
#include "ks_object.h"

#include <cstring>

namespace svproxy {
namespace {

// Rounds up to the next multiple of 8 (0 stays 0, 1 to 8 give 8, 90 gives 96). Pins uses it to
// step from one data range to the next in a KSMULTIPLE_ITEM reply.
constexpr ULONG AlignUp8(ULONG value) { return (value + 7U) & ~7U; }

// Builds a GET request in the pin property set for one pin id, with every other field zeroed.
KSP_PIN PinProperty(ULONG id, ULONG pinId) {
    KSP_PIN p = {};
    p.Property.Set = KSPROPSETID_Pin;
    p.Property.Id = id;
    p.Property.Flags = KSPROPERTY_TYPE_GET;
    p.PinId = pinId;
    return p;
}

}  // namespace

// Takes two round trips: a size probe with no buffer, then the real request into a zero-filled
// buffer of that size. A probe that succeeds yields no size, so it is reported as
// STATUS_UNSUCCESSFUL. Any other probe status is returned as it is. On success the reply is
// trimmed to the bytes actually returned. On failure it keeps the probed size.
NTSTATUS QueryVariableProperty(HANDLE object, PVOID property, ULONG propertyLength, Bytes* reply) {
    ULONG needed = 0;
    NTSTATUS status = KsPropertyRequest(object, property, propertyLength, nullptr, 0, &needed);
    if (status != STATUS_BUFFER_OVERFLOW) return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
    reply->assign(needed, 0);
    status = KsPropertyRequest(object, property, propertyLength, reply->data(), needed, &needed);
    if (NT_SUCCESS(status)) reply->resize(needed);
    return status;
}

// *filter is written only on success. On failure the half-made object is destroyed, and *filter is
// left as it was.
NTSTATUS KsFilter::Open(PDEVICE_OBJECT device, std::unique_ptr<KsFilter>* filter) {
    std::unique_ptr<KsFilter> made(new KsFilter());
    NTSTATUS status = KsOpenFilter(device, nullptr, &made->handle_);
    if (!NT_SUCCESS(status)) {
        // Clears whatever the failed open left in the handle, so the destructor closes nothing.
        made->handle_ = nullptr;
        return status;
    }
    *filter = std::move(made);
    return STATUS_SUCCESS;
}

KsFilter::~KsFilter() {
    if (handle_) (void)KsCloseObject(handle_);  // closing cannot be refused
}

// Passes the request through unchanged on this filter's handle; the caller lays out both buffers.
NTSTATUS KsFilter::Property(PVOID property, ULONG propertyLength, PVOID data, ULONG dataLength,
                            ULONG* returned) const {
    return KsPropertyRequest(handle_, property, propertyLength, data, dataLength, returned);
}

// The reply is a KSMULTIPLE_ITEM header followed by Count GUIDs. Count is honoured only as far as
// whole GUIDs fit: a header claiming 3 with room for 2 yields 2 categories and success. A reply
// shorter than the header is rejected. The list is cleared first, so it is empty after any
// failure.
NTSTATUS KsFilter::Categories(std::vector<GUID>* categories) const {
    categories->clear();
    KSPROPERTY property = {KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CATEGORIES, KSPROPERTY_TYPE_GET};
    Bytes reply;
    NTSTATUS status = QueryVariableProperty(handle_, &property, sizeof(property), &reply);
    if (!NT_SUCCESS(status)) return status;
    if (reply.size() < sizeof(KSMULTIPLE_ITEM)) return STATUS_INVALID_PARAMETER;
    KSMULTIPLE_ITEM header;
    std::memcpy(&header, reply.data(), sizeof(header));
    for (ULONG i = 0; i < header.Count && sizeof(header) + (i + 1) * sizeof(GUID) <= reply.size(); ++i) {
        GUID category;
        std::memcpy(&category, reply.data() + sizeof(header) + i * sizeof(GUID), sizeof(GUID));
        categories->push_back(category);
    }
    return STATUS_SUCCESS;
}

// The probe may succeed or overflow; either way count is the number of set GUIDs. When there are
// no sets, the list is empty and the second call is skipped.
NTSTATUS KsFilter::PropertySets(std::vector<GUID>* sets) const {
    ULONG count = 0;
    NTSTATUS status = KsEnumeratePropertySets(handle_, nullptr, 0, &count);
    if (!NT_SUCCESS(status) && status != STATUS_BUFFER_OVERFLOW) return status;
    sets->assign(count, GUID{});
    if (count == 0) return STATUS_SUCCESS;
    status = KsEnumeratePropertySets(handle_, sets->data(), count, &count);
    if (NT_SUCCESS(status)) sets->resize(count);
    return status;
}

// For each pin id below the pin count, it reads the data flow and data ranges, which are required,
// and the category, which is optional. A failure on a required read returns at once, leaving pins
// with only the pins already described.
NTSTATUS KsFilter::Pins(std::vector<KsPinDescription>* pins) const {
    pins->clear();
    KSP_PIN request = PinProperty(KSPROPERTY_PIN_CTYPES, 0);
    ULONG count = 0;
    // The pin count is a filter-wide property, so only the KSPROPERTY part of the request is sent,
    // without a pin id.
    NTSTATUS status = KsPropertyRequest(handle_, &request.Property, sizeof(KSPROPERTY), &count, sizeof(count), nullptr);
    if (!NT_SUCCESS(status)) return status;
    for (ULONG id = 0; id < count; ++id) {
        KsPinDescription pin;
        pin.id = id;
        request = PinProperty(KSPROPERTY_PIN_DATAFLOW, id);
        ULONG flow = 0;
        status = KsPropertyRequest(handle_, &request, sizeof(request), &flow, sizeof(flow), nullptr);
        if (!NT_SUCCESS(status)) return status;
        pin.dataFlow = static_cast<KSPIN_DATAFLOW>(flow);
        request = PinProperty(KSPROPERTY_PIN_CATEGORY, id);
        // A pin without a category keeps GUID_NULL.
        (void)KsPropertyRequest(handle_, &request, sizeof(request), &pin.category, sizeof(GUID), nullptr);

        request = PinProperty(KSPROPERTY_PIN_DATARANGES, id);
        Bytes reply;
        status = QueryVariableProperty(handle_, &request, sizeof(request), &reply);
        if (!NT_SUCCESS(status)) return status;
        if (reply.size() < sizeof(KSMULTIPLE_ITEM)) return STATUS_INVALID_PARAMETER;
        KSMULTIPLE_ITEM header;
        std::memcpy(&header, reply.data(), sizeof(header));
        size_t at = sizeof(KSMULTIPLE_ITEM);
        // Each range starts on an 8-byte boundary after the 8-byte header. With FormatSize 90, the
        // first range copies 90 bytes at offset 8, and the next range starts at 8 + 96 = 104.
        for (ULONG i = 0; i < header.Count; ++i) {
            KSDATARANGE range;
            if (at + sizeof(range) > reply.size()) return STATUS_INVALID_PARAMETER;
            std::memcpy(&range, reply.data() + at, sizeof(range));
            // A FormatSize smaller than a KSDATARANGE, or one running past the reply, rejects the
            // whole reply.
            if (range.FormatSize < sizeof(KSDATARANGE) || at + range.FormatSize > reply.size())
                return STATUS_INVALID_PARAMETER;
            pin.dataRanges.emplace_back(reply.begin() + (ptrdiff_t)at, reply.begin() + (ptrdiff_t)(at + range.FormatSize));
            at += AlignUp8(range.FormatSize);
        }
        pins->push_back(std::move(pin));
    }
    return STATUS_SUCCESS;
}

// Sends the caller's range as a one-item list, so range must begin with a whole KSDATARANGE, such
// as an entry of dataRanges from Pins. It uses the same probe-then-fetch pattern as
// QueryVariableProperty.
NTSTATUS KsFilter::Intersect(ULONG pinId, const Bytes& range, Bytes* format) const {
    const KSDATARANGE* ranges[1] = {reinterpret_cast<const KSDATARANGE*>(range.data())};
    ULONG size = 0;
    NTSTATUS status = KsIntersectDataRanges(handle_, pinId, ranges, 1, nullptr, 0, &size);
    if (status != STATUS_BUFFER_OVERFLOW) return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
    format->assign(size, 0);
    status = KsIntersectDataRanges(handle_, pinId, ranges, 1, format->data(), size, &size);
    if (NT_SUCCESS(status)) format->resize(size);
    return status;
}

// The order of the categories does not matter, and an empty list gives false.
bool IsVideoCapture(const std::vector<GUID>& categories) {
    bool video = false, capture = false;
    for (const GUID& category : categories) {
        video = video || IsEqualGUID(category, KSCATEGORY_VIDEO);
        capture = capture || IsEqualGUID(category, KSCATEGORY_CAPTURE);
    }
    return video && capture;
}

}  // namespace svproxy
