// The proxy's view of a device's KS filter over the class driver's client
// interface (<platform/ksclient.h>): open, property requests, the filter's
// categories and property sets, its pins' descriptions and data
// intersection. Statuses are the class driver's; the COM objects map them.
//
// Ownership: a KsFilter owns its filter handle and closes it (with every pin
// handle still open on it) when it goes. Calls may come from any thread.
#pragma once

#include <ks.h>  // before the client header: it orders the automation types first
#include <platform/ksclient.h>

#include <memory>
#include <vector>

namespace svproxy {

using Bytes = std::vector<UCHAR>;

// Sends a property whose reply size is asked first (a zero-length data
// buffer answered with STATUS_BUFFER_OVERFLOW and the size).
[[nodiscard]] NTSTATUS QueryVariableProperty(HANDLE object, PVOID property, ULONG propertyLength, Bytes* reply);

struct KsPinDescription {
    ULONG id = 0;
    KSPIN_DATAFLOW dataFlow = KSPIN_DATAFLOW_IN;
    GUID category = {};
    std::vector<Bytes> dataRanges;  // each FormatSize bytes, in the pin's order
};

class KsFilter {
public:
    // Opens the first filter factory's filter of the device stack.
    [[nodiscard]] static NTSTATUS Open(PDEVICE_OBJECT device, std::unique_ptr<KsFilter>* filter);
    ~KsFilter();
    KsFilter(const KsFilter&) = delete;
    KsFilter& operator=(const KsFilter&) = delete;

    HANDLE Handle() const { return handle_; }

    [[nodiscard]] NTSTATUS Property(PVOID property, ULONG propertyLength, PVOID data, ULONG dataLength,
                                    ULONG* returned) const;
    [[nodiscard]] NTSTATUS Categories(std::vector<GUID>* categories) const;
    [[nodiscard]] NTSTATUS PropertySets(std::vector<GUID>* sets) const;
    [[nodiscard]] NTSTATUS Pins(std::vector<KsPinDescription>* pins) const;
    // The format the filter's intersection gives for one caller range.
    [[nodiscard]] NTSTATUS Intersect(ULONG pinId, const Bytes& range, Bytes* format) const;

private:
    KsFilter() = default;
    HANDLE handle_ = nullptr;
};

// True when the categories hold both KSCATEGORY_VIDEO and KSCATEGORY_CAPTURE.
bool IsVideoCapture(const std::vector<GUID>& categories);

}  // namespace svproxy
