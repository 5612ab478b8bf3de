/*
 * Keeps a bounded record of the requests the simulated camera served, with every method taking the
 * log's own lock so the bus thread and tests can use it at once. When kCapacity entries are held,
 * each new entry drops the oldest. VendorTraffic renders vendor entries as one compact text line.
 */
#include <sim/request_log.h>

#include <cstdio>

namespace sim {

void RequestLog::Append(const LoggedRequest& entry) {
    std::lock_guard guard(lock_);
    // Dropping the oldest keeps the log at kCapacity, so a long run shows only its most recent
    // requests.
    if (entries_.size() == kCapacity) entries_.pop_front();
    entries_.push_back(entry);
}

std::vector<LoggedRequest> RequestLog::Entries() const {
    std::lock_guard guard(lock_);
    return {entries_.begin(), entries_.end()};
}

std::vector<LoggedRequest> RequestLog::Entries(RequestKind kind) const {
    std::lock_guard guard(lock_);
    std::vector<LoggedRequest> out;
    for (const LoggedRequest& e : entries_)
        if (e.kind == kind) out.push_back(e);
    return out;
}

std::string VendorTraffic(const std::vector<LoggedRequest>& entries) {
    constexpr UCHAR kSensorWrite = 0x02, kSensorRead = 0x03;  // bRequest of the sensor's registers
    std::string line;
    for (const LoggedRequest& r : entries) {
        if (r.kind != RequestKind::Vendor) continue;
        // Only codes 0x02 and 0x03 print as S, any other vendor code as B; a read prints as S?12
        // and a sensor write of 0x20 to register 0x12 as S12=20.
        const char unit = r.request == kSensorWrite || r.request == kSensorRead ? 'S' : 'B';
        char text[16];
        if (r.IsIn())
            std::snprintf(text, sizeof(text), "%c?%02X", unit, r.index);
        else
            std::snprintf(text, sizeof(text), "%c%02X=%02X", unit, r.index, r.value & 0xFF);
        if (!line.empty()) line += ' ';
        line += text;
    }
    return line;
}

void RequestLog::Clear() {
    std::lock_guard guard(lock_);
    entries_.clear();
}

}  // namespace sim
