#include <sim/request_log.h>

namespace sim {

void RequestLog::Append(const LoggedRequest& entry) {
    std::lock_guard guard(lock_);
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

void RequestLog::Clear() {
    std::lock_guard guard(lock_);
    entries_.clear();
}

}  // namespace sim
