// Camera property requests (see camera_controls.h).
#include "camera_controls.h"

#include "status.h"

#include <ksmedia.h>

#include <cstring>

namespace svproxy {
namespace {

// The VideoProcAmp and CameraControl requests share one 40-byte layout.
struct ValueRequest {
    // The property header comes first, so one struct serves as both the request and the data
    // buffer. The driver's reply lands in the fields after the header.
    KSPROPERTY Property;
    LONG Value;
    ULONG Flags;
    ULONG Capabilities;
    ULONG Reserved;
};
// 40 is a 24-byte KSPROPERTY (16-byte GUID, Id, Flags) plus the four 4-byte fields after it.
static_assert(sizeof(ValueRequest) == 40);

// Only the set, the id and the verb are filled. Value, Flags, Capabilities and Reserved start at
// zero, and a GET or a support query sends them that way.
ValueRequest MakeValueRequest(const GUID& set, LONG property, ULONG verb) {
    ValueRequest request = {};
    request.Property.Set = set;
    request.Property.Id = (ULONG)property;
    request.Property.Flags = verb;
    return request;
}

// A description reply (basic support or default values): header first for
// its size, then the whole description.
NTSTATUS ReadDescription(const KsFilter& filter, const GUID& set, LONG property, ULONG verb, Bytes* reply) {
    // The same request goes out twice. The first call uses a header-sized buffer to learn
    // DescriptionSize, and the second uses a buffer of exactly that size.
    ValueRequest request = MakeValueRequest(set, property, verb);
    KSPROPERTY_DESCRIPTION header = {};
    ULONG returned = 0;
    NTSTATUS status = filter.Property(&request, sizeof(request), &header, sizeof(header), &returned);
    if (!NT_SUCCESS(status)) return status;
    // A size smaller than the header cannot hold a description, so it is refused before anything
    // is allocated.
    if (header.DescriptionSize < sizeof(header)) return STATUS_INVALID_PARAMETER;
    reply->assign(header.DescriptionSize, 0);
    status = filter.Property(&request, sizeof(request), reply->data(), (ULONG)reply->size(), &returned);
    // Keeps only what the driver wrote. With DescriptionSize 64 and 48 bytes returned, the reply
    // is cut to 48; a larger count never grows it past the buffer.
    if (NT_SUCCESS(status)) reply->resize(returned < reply->size() ? returned : reply->size());
    return status;
}

// The member list of a description whose members flags are Wanted, or null.
const UCHAR* FindMembers(const Bytes& description, ULONG wanted, KSPROPERTY_MEMBERSHEADER* found) {
    // Member lists follow the description header back to back, each a members header and then its
    // members. A header or list that runs past the reply ends the search with null.
    if (description.size() < sizeof(KSPROPERTY_DESCRIPTION)) return nullptr;
    KSPROPERTY_DESCRIPTION header;
    std::memcpy(&header, description.data(), sizeof(header));
    size_t at = sizeof(header);
    for (ULONG i = 0; i < header.MembersListCount; ++i) {
        if (at + sizeof(KSPROPERTY_MEMBERSHEADER) > description.size()) return nullptr;
        KSPROPERTY_MEMBERSHEADER members;
        std::memcpy(&members, description.data() + at, sizeof(members));
        at += sizeof(members);
        // Computed in size_t. Example: MembersSize 12 and MembersCount 2 give 24 bytes, and when
        // the flags differ, at skips those 24 to the next list's header.
        const size_t bytes = (size_t)members.MembersSize * members.MembersCount;
        if (at + bytes > description.size()) return nullptr;
        // The first list whose flags equal Wanted exactly is returned; a list that combines other
        // flags with Wanted does not match.
        if (members.MembersFlags == wanted) {
            *found = members;
            return description.data() + at;
        }
        at += bytes;
    }
    return nullptr;
}

// *returned is written on failure too, so a caller sees the count the driver reported even when
// the status maps to an error.
HRESULT Send(const KsFilter& filter, PVOID property, ULONG propertyLength, PVOID data, ULONG dataLength,
             ULONG* returned = nullptr) {
    ULONG bytes = 0;
    NTSTATUS status = filter.Property(property, propertyLength, data, dataLength, &bytes);
    if (returned) *returned = bytes;
    return HResultFromStatus(status);
}

}  // namespace

// The caller's buffers are checked before the filter sees them. A missing or short property header
// is refused, and so is a nonzero DataLength with no buffer; a null buffer of length zero goes
// through.
HRESULT SendProperty(const KsFilter& filter, PKSPROPERTY property, ULONG propertyLength, LPVOID data,
                     ULONG dataLength, ULONG* bytesReturned) {
    if (!property) return E_POINTER;
    if (propertyLength < sizeof(KSPROPERTY)) return HResultFromStatus(STATUS_BUFFER_TOO_SMALL);
    if (!data && dataLength) return E_POINTER;
    ULONG returned = 0;
    NTSTATUS status = filter.Property(property, propertyLength, data, dataLength, &returned);
    if (bytesReturned) *bytesReturned = returned;
    return HResultFromStatus(status);
}

// Three requests run in order: basic support for the stepped range, default values for the
// default, then a GET whose Capabilities field the driver fills. The outputs are written only
// after all three succeed.
HRESULT GetValueRange(const KsFilter& filter, const GUID& set, LONG property, LONG* minimum, LONG* maximum,
                      LONG* step, LONG* defaultValue, LONG* capabilities) {
    if (!minimum || !maximum || !step || !defaultValue || !capabilities) return E_POINTER;
    Bytes basic, defaults;
    NTSTATUS status = ReadDescription(filter, set, property, KSPROPERTY_TYPE_BASICSUPPORT, &basic);
    if (!NT_SUCCESS(status)) return HResultFromStatus(status);
    KSPROPERTY_MEMBERSHEADER members;
    const UCHAR* range = FindMembers(basic, KSPROPERTY_MEMBER_STEPPEDRANGES, &members);
    if (!range || members.MembersSize < sizeof(KSPROPERTY_STEPPING_LONG) || members.MembersCount == 0)
        return E_FAIL;  // a value property always describes a stepped range
    KSPROPERTY_STEPPING_LONG stepping;
    // When the description lists several stepped ranges, only the first is used.
    std::memcpy(&stepping, range, sizeof(stepping));

    status = ReadDescription(filter, set, property, KSPROPERTY_TYPE_DEFAULTVALUES, &defaults);
    if (!NT_SUCCESS(status)) return HResultFromStatus(status);
    const UCHAR* value = FindMembers(defaults, KSPROPERTY_MEMBER_VALUES, &members);
    if (!value || members.MembersSize < sizeof(LONG) || members.MembersCount == 0) return E_FAIL;
    LONG defaultRead;
    // Likewise, only the first default value is taken.
    std::memcpy(&defaultRead, value, sizeof(defaultRead));

    ValueRequest request = MakeValueRequest(set, property, KSPROPERTY_TYPE_GET);
    HRESULT hr = Send(filter, &request, sizeof(request), &request, sizeof(request));
    if (FAILED(hr)) return hr;

    *minimum = stepping.Bounds.SignedMinimum;
    *maximum = stepping.Bounds.SignedMaximum;
    *step = (LONG)stepping.SteppingDelta;
    *defaultValue = defaultRead;
    *capabilities = (LONG)request.Capabilities;
    return S_OK;
}

// The GET reply overwrites the request in place, so Value and Flags are the driver's (Flags 1 for
// Auto, 2 for Manual).
HRESULT GetValue(const KsFilter& filter, const GUID& set, LONG property, LONG* value, LONG* flags) {
    if (!value || !flags) return E_POINTER;
    ValueRequest request = MakeValueRequest(set, property, KSPROPERTY_TYPE_GET);
    HRESULT hr = Send(filter, &request, sizeof(request), &request, sizeof(request));
    if (FAILED(hr)) return hr;
    *value = request.Value;
    *flags = (LONG)request.Flags;
    return S_OK;
}

// Flags pass through as given, so the caller's Auto or Manual choice reaches the driver unchanged.
// Capabilities stays zero.
HRESULT SetValue(const KsFilter& filter, const GUID& set, LONG property, LONG value, LONG flags) {
    ValueRequest request = MakeValueRequest(set, property, KSPROPERTY_TYPE_SET);
    request.Value = value;
    request.Flags = (ULONG)flags;
    return Send(filter, &request, sizeof(request), &request, sizeof(request));
}

// StreamIndex selects the KS pin. *caps is written only when the request succeeds.
HRESULT GetVideoControlCaps(const KsFilter& filter, ULONG streamIndex, LONG* caps) {
    if (!caps) return E_POINTER;
    KSPROPERTY_VIDEOCONTROL_CAPS_S request = {};
    request.Property = {PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_CAPS, KSPROPERTY_TYPE_GET};
    request.StreamIndex = streamIndex;
    HRESULT hr = Send(filter, &request, sizeof(request), &request, sizeof(request));
    if (SUCCEEDED(hr)) *caps = (LONG)request.VideoControlCaps;
    return hr;
}

HRESULT SetVideoControlMode(const KsFilter& filter, ULONG streamIndex, LONG mode) {
    KSPROPERTY_VIDEOCONTROL_MODE_S request = {};
    request.Property = {PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_MODE, KSPROPERTY_TYPE_SET};
    request.StreamIndex = streamIndex;
    request.Mode = mode;
    return Send(filter, &request, sizeof(request), &request, sizeof(request));
}

// The mode comes back in the same struct. *mode is left untouched on failure.
HRESULT GetVideoControlMode(const KsFilter& filter, ULONG streamIndex, LONG* mode) {
    if (!mode) return E_POINTER;
    KSPROPERTY_VIDEOCONTROL_MODE_S request = {};
    request.Property = {PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_MODE, KSPROPERTY_TYPE_GET};
    request.StreamIndex = streamIndex;
    HRESULT hr = Send(filter, &request, sizeof(request), &request, sizeof(request));
    if (SUCCEEDED(hr)) *mode = request.Mode;
    return hr;
}

// Either output may be null, so one request serves both the actual-rate query and the maximum-rate
// query.
HRESULT GetFrameRates(const KsFilter& filter, ULONG streamIndex, ULONG rangeIndex, SIZE dimensions,
                      LONGLONG* actual, LONGLONG* maximum) {
    KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S request = {};
    request.Property = {PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE,
                        KSPROPERTY_TYPE_GET};
    request.StreamIndex = streamIndex;
    request.RangeIndex = rangeIndex;
    request.Dimensions = dimensions;
    HRESULT hr = Send(filter, &request, sizeof(request), &request, sizeof(request));
    if (FAILED(hr)) return hr;
    if (actual) *actual = request.CurrentActualFrameRate;
    if (maximum) *maximum = request.CurrentMaxAvailableFrameRate;
    return S_OK;
}

HRESULT GetFrameRateList(const KsFilter& filter, ULONG streamIndex, ULONG rangeIndex, SIZE dimensions,
                         std::vector<LONGLONG>* intervals) {
    KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S request = {};
    request.Property = {PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_FRAME_RATES, KSPROPERTY_TYPE_GET};
    request.StreamIndex = streamIndex;
    request.RangeIndex = rangeIndex;
    request.Dimensions = dimensions;
    Bytes reply;
    // The reply's length depends on the range, so it is read as a variable-size property into a
    // byte buffer rather than into a fixed struct.
    NTSTATUS status = QueryVariableProperty(filter.Handle(), &request, sizeof(request), &reply);
    if (!NT_SUCCESS(status)) return HResultFromStatus(status);
    KSMULTIPLE_ITEM header = {};
    // A reply shorter than the KSMULTIPLE_ITEM header leaves Count at zero, which yields an empty
    // list with S_OK.
    if (reply.size() >= sizeof(header)) std::memcpy(&header, reply.data(), sizeof(header));
    // The vector is cleared only after the request succeeds, so a failure leaves the caller's list
    // as it was.
    intervals->clear();
    // The loop stops at Count or at the last whole interval in the reply. For example, Count 5
    // with bytes for 3 intervals after the header gives 3.
    for (ULONG i = 0; i < header.Count && sizeof(header) + (i + 1) * sizeof(LONGLONG) <= reply.size(); ++i) {
        LONGLONG interval;
        std::memcpy(&interval, reply.data() + sizeof(header) + i * sizeof(LONGLONG), sizeof(interval));
        intervals->push_back(interval);
    }
    return S_OK;
}

}  // namespace svproxy
