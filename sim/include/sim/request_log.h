// The log of every request the camera received, for tests to assert on.
// Thread-safe; entries are appended when a request completes.
#pragma once

#include <platform/base.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

enum class RequestKind : UCHAR {
    GetDescriptor,        // `request` holds the descriptor type, `value` the index
    SelectConfiguration,
    Vendor,               // control request of the camera protocol
    BulkRead,
    Other,                // anything the camera refused
};

struct LoggedRequest {
    RequestKind kind = RequestKind::Other;
    UCHAR requestType = 0;  // bmRequestType: 0x40 host to device, 0xC0 device to host
    UCHAR request = 0;      // bRequest
    USHORT value = 0;       // wValue
    USHORT index = 0;       // wIndex
    ULONG asked = 0;        // wLength, or the bulk read's buffer length
    ULONG delivered = 0;    // bytes transferred
    NTSTATUS status = STATUS_SUCCESS;
    ULONG frame = 0;        // bulk reads: index of the frame the bytes came from

    bool IsIn() const { return (requestType & 0x80) != 0; }
};

class RequestLog {
public:
    // Keeps at most this many entries, dropping the oldest.
    static constexpr size_t kCapacity = 1u << 18;

    void Append(const LoggedRequest& entry);
    std::vector<LoggedRequest> Entries() const;
    std::vector<LoggedRequest> Entries(RequestKind kind) const;
    void Clear();

private:
    mutable std::mutex lock_;
    std::deque<LoggedRequest> entries_;
};

// The camera-protocol requests among Entries as one line, in order:
// "S10=64" sensor write, "S?10" sensor read, "B0F=03" bridge write, "B?0F"
// bridge read (register and value in hex), separated by single spaces.
std::string VendorTraffic(const std::vector<LoggedRequest>& entries);

}  // namespace sim
