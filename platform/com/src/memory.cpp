// Task memory, BSTRs and VARIANTs over one accounting of live items, with the
// leak report and failure injection of <platform/com/testing.h>.
#include "internal.h"

#include <platform/text.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace svcom {
namespace {

// Sequence records the order of Track calls. Size is in bytes for task memory, in characters for
// BSTRs, and 0 for registry keys.
struct Item {
    Tracked Kind;
    ULONGLONG Sequence;
    SIZE_T Size;
    std::string Label;
};

struct Accounting {
    std::mutex Lock;
    // Every live item: frees are checked against it before the memory is
    // touched, so a double free or a stray pointer is caught reliably.
    std::unordered_map<const void*, Item> Live;
    // Sequences start at 1 and only grow, so a checkpoint's m_sequence splits older items from
    // newer ones.
    ULONGLONG NextSequence = 1;
    bool PlanActive = false;
    SvComFailurePlan Plan;
    // Both counters restart at each SvComInjectFailures call.
    ULONG Skipped = 0;
    ULONG Failed = 0;
};

Accounting& State() {
    static Accounting* state = new Accounting;  // never destroyed: late frees at exit stay safe
    return *state;
}

bool Matches(SvComAllocation want, Tracked kind) {
    switch (want) {
    // Any covers every allocation kind but not registry keys, so failure plans and live-block
    // counts leave handles alone.
    case SvComAllocation::Any: return kind != Tracked::RegistryKey;
    case SvComAllocation::TaskMemory: return kind == Tracked::TaskMemory;
    case SvComAllocation::String: return kind == Tracked::String;
    case SvComAllocation::Object: return kind == Tracked::Object;
    }
    return false;
}

// The four bytes before a BSTR's characters hold its byte count; the block
// starts eight bytes before them so the characters stay 8-byte aligned.
constexpr SIZE_T kBstrHeader = 8;
// The longest BSTR is chosen so that header, data and terminator fit a 32-bit size with half to
// spare: (4294967295 - 8 - 2) / 2 / 2 = 1073741821 characters, which is 2147483642 bytes.
constexpr UINT kLongestBstr = (0xFFFFFFFFu - kBstrHeader - sizeof(OLECHAR)) / sizeof(OLECHAR) / 2;

std::string Describe(const void* key, const Item& item) {
    char line[96];
    switch (item.Kind) {
    case Tracked::TaskMemory:
        std::snprintf(line, sizeof line, "task memory %zu bytes #%llu", item.Size, (unsigned long long)item.Sequence);
        return line;
    case Tracked::String: {
        const auto* text = static_cast<const OLECHAR*>(key);
        // A BSTR shows at most 40 characters. Longer text ends in an ellipsis before the closing
        // quote.
        const SIZE_T shown = std::min<SIZE_T>(item.Size, 40);
        std::snprintf(line, sizeof line, "BSTR %zu characters #%llu \"", item.Size, (unsigned long long)item.Sequence);
        return line + SvUtf16ToUtf8(std::u16string_view(text, shown)) + (shown < item.Size ? "...\"" : "\"");
    }
    case Tracked::Object:
    case Tracked::RegistryKey:
        std::snprintf(line, sizeof line, " #%llu", (unsigned long long)item.Sequence);
        // Objects and registry keys are described by the label given to Track, followed by their
        // sequence.
        return item.Label + line;
    }
    return {};
}

}  // namespace

// The first SkipCount matching requests pass, then FailCount fail (or all with
// SV_COM_FAIL_ALWAYS), then the rest pass. For example, SkipCount 2 and FailCount 1 let requests 1
// and 2 succeed, fail request 3, and pass request 4 onward.
bool ShouldFail(Tracked kind) {
    Accounting& s = State();
    std::lock_guard<std::mutex> lock(s.Lock);
    if (!s.PlanActive || !Matches(s.Plan.Kind, kind)) return false;
    if (s.Skipped < s.Plan.SkipCount) {
        ++s.Skipped;
        return false;
    }
    if (s.Plan.FailCount != SV_COM_FAIL_ALWAYS && s.Failed >= s.Plan.FailCount) return false;
    ++s.Failed;
    return true;
}

void Track(const void* key, Tracked kind, SIZE_T size, std::string label) {
    Accounting& s = State();
    std::lock_guard<std::mutex> lock(s.Lock);
    // A key already present is replaced with a new sequence.
    s.Live[key] = Item{kind, s.NextSequence++, size, std::move(label)};
}

bool Untrack(const void* key, Tracked kind) {
    Accounting& s = State();
    std::lock_guard<std::mutex> lock(s.Lock);
    auto it = s.Live.find(key);
    // The kind must match as well, so freeing a BSTR with CoTaskMemFree, or the reverse, is
    // reported.
    if (it == s.Live.end() || it->second.Kind != kind) return false;
    s.Live.erase(it);
    return true;
}

void Fatal(const char* what) {
    std::fprintf(stderr, "COM runtime: %s\n", what);
    std::abort();
}

}  // namespace svcom

using namespace svcom;

// ---------------------------------------------------------------------------
// Task memory.
LPVOID CoTaskMemAlloc(SIZE_T cb) {
    if (ShouldFail(Tracked::TaskMemory)) return nullptr;
    // A request of 0 bytes still gets a real, distinct pointer that can be tracked and freed.
    void* block = std::malloc(cb ? cb : 1);
    if (!block) return nullptr;
    std::memset(block, 0xA5, cb);  // task memory is not zeroed; show code that assumes it is
    Track(block, Tracked::TaskMemory, cb);
    return block;
}

LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
    // A null block behaves as an allocation. A size of 0 frees the block and answers NULL.
    if (!pv) return CoTaskMemAlloc(cb);
    if (cb == 0) {
        CoTaskMemFree(pv);
        return nullptr;
    }
    {
        Accounting& s = State();
        std::lock_guard<std::mutex> lock(s.Lock);
        auto it = s.Live.find(pv);
        // Checked before failure injection, so a bad pointer aborts even while a failure is
        // planned.
        if (it == s.Live.end() || it->second.Kind != Tracked::TaskMemory)
            Fatal("CoTaskMemRealloc of a block that is not live task memory");
    }
    // A planned failure leaves the old block live and tracked, as a failed realloc would.
    if (ShouldFail(Tracked::TaskMemory)) return nullptr;
    // Untrack first: once realloc moves the block, the old address may be
    // handed out again by another thread.
    Untrack(pv, Tracked::TaskMemory);
    void* block = std::realloc(pv, cb);
    if (!block) {
        // A failed realloc leaves the old block in place, so it is tracked again at pv.
        Track(pv, Tracked::TaskMemory, cb);
        return nullptr;
    }
    Track(block, Tracked::TaskMemory, cb);
    return block;
}

void CoTaskMemFree(LPVOID pv) {
    if (!pv) return;
    if (!Untrack(pv, Tracked::TaskMemory)) Fatal("CoTaskMemFree of a block that is not live task memory");
    std::free(pv);
}

// ---------------------------------------------------------------------------
// BSTR.
BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
    // Oversized requests are refused before ShouldFail, so they do not consume a planned failure.
    if (ui > kLongestBstr) return nullptr;
    if (ShouldFail(Tracked::String)) return nullptr;
    const SIZE_T bytes = SIZE_T(ui) * sizeof(OLECHAR);
    // The layout is an 8-byte header, then the data, then a 2-byte terminator. For example, ui 3
    // gives 16 bytes, with the count 6 at offset 4 and the characters at offset 8.
    auto* block = static_cast<BYTE*>(std::malloc(kBstrHeader + bytes + sizeof(OLECHAR)));
    if (!block) return nullptr;
    std::memset(block, 0, kBstrHeader);
    const DWORD count = (DWORD)bytes;
    std::memcpy(block + kBstrHeader - sizeof(DWORD), &count, sizeof count);
    auto* text = reinterpret_cast<BSTR>(block + kBstrHeader);
    // A null source gives ui zero characters rather than an error.
    if (strIn) std::memcpy(text, strIn, bytes);
    else std::memset(text, 0, bytes);
    text[ui] = 0;
    // The tracked key is the character pointer that callers hold, not the block start.
    Track(text, Tracked::String, ui);
    return text;
}

BSTR SysAllocString(const OLECHAR* psz) {
    // A null source gives a null BSTR, not an empty one.
    if (!psz) return nullptr;
    const SIZE_T length = SvWcsLen(psz);
    if (length > kLongestBstr) return nullptr;
    return SysAllocStringLen(psz, (UINT)length);
}

void SysFreeString(BSTR bstrString) {
    if (!bstrString) return;
    if (!Untrack(bstrString, Tracked::String)) Fatal("SysFreeString of a string that is not a live BSTR");
    // The block starts kBstrHeader bytes before the pointer the caller holds.
    std::free(reinterpret_cast<BYTE*>(bstrString) - kBstrHeader);
}

UINT SysStringByteLen(BSTR bstr) {
    if (!bstr) return 0;
    DWORD count;
    std::memcpy(&count, reinterpret_cast<const BYTE*>(bstr) - sizeof(DWORD), sizeof count);
    return count;
}

// Derived from the byte count, for example 6 bytes gives 3 characters.
UINT SysStringLen(BSTR pbstr) { return SysStringByteLen(pbstr) / sizeof(OLECHAR); }

// ---------------------------------------------------------------------------
// VARIANT.
void VariantInit(VARIANTARG* pvarg) {
    // Only vt is set; the value fields are left as they were.
    if (pvarg) pvarg->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
    if (!pvarg) return E_INVALIDARG;
    if (pvarg->vt & VT_BYREF) {
        pvarg->vt = VT_EMPTY;  // borrowed: nothing to free
        return S_OK;
    }
    // Types outside this list, such as arrays, are refused with DISP_E_BADVARTYPE, and the variant
    // is left unchanged.
    switch (pvarg->vt) {
    case VT_BSTR: SysFreeString(pvarg->bstrVal); break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        if (pvarg->punkVal) pvarg->punkVal->Release();
        break;
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_ERROR:
    case VT_BOOL: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8:
    case VT_INT: case VT_UINT:
        break;
    default: return DISP_E_BADVARTYPE;
    }
    pvarg->vt = VT_EMPTY;
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
    if (!pvargDest || !pvargSrc) return E_INVALIDARG;
    if (pvargDest == pvargSrc) return S_OK;
    // The destination is cleared first. If that fails it is left untouched; if a later step fails
    // it stays VT_EMPTY.
    HRESULT hr = VariantClear(pvargDest);
    if (FAILED(hr)) return hr;
    // Starts with a bitwise copy, then duplicates what the source owns. Unlisted types stay
    // bitwise copies.
    VARIANT copy = *pvargSrc;
    if (!(copy.vt & VT_BYREF)) {
        switch (copy.vt) {
        case VT_BSTR:
            if (copy.bstrVal) {
                // Copying by length keeps embedded zero characters.
                copy.bstrVal = SysAllocStringLen(pvargSrc->bstrVal, SysStringLen(pvargSrc->bstrVal));
                if (!copy.bstrVal) return E_OUTOFMEMORY;
            }
            break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            if (copy.punkVal) copy.punkVal->AddRef();
            break;
        default: break;
        }
    }
    *pvargDest = copy;
    return S_OK;
}

// ---------------------------------------------------------------------------
// Test seams.
SIZE_T SvComLiveBlocks(SvComAllocation Kind) {
    // Uses Matches, so Any leaves registry handles out of the count.
    Accounting& s = State();
    std::lock_guard<std::mutex> lock(s.Lock);
    return (SIZE_T)std::count_if(s.Live.begin(), s.Live.end(),
                                 [&](const auto& entry) { return Matches(Kind, entry.second.Kind); });
}

SIZE_T SvComOpenRegistryKeys() {
    Accounting& s = State();
    std::lock_guard<std::mutex> lock(s.Lock);
    return (SIZE_T)std::count_if(s.Live.begin(), s.Live.end(),
                                 [](const auto& entry) { return entry.second.Kind == Tracked::RegistryKey; });
}

SvComCheckpoint::SvComCheckpoint() {
    Accounting& s = State();
    std::lock_guard<std::mutex> lock(s.Lock);
    // Items tracked from now on count as new, because the next sequence is recorded.
    m_sequence = s.NextSequence;
}

SIZE_T SvComCheckpoint::LiveSince(SvComAllocation Kind) const {
    Accounting& s = State();
    std::lock_guard<std::mutex> lock(s.Lock);
    return (SIZE_T)std::count_if(s.Live.begin(), s.Live.end(), [&](const auto& entry) {
        return entry.second.Sequence >= m_sequence && Matches(Kind, entry.second.Kind);
    });
}

std::string SvComCheckpoint::LeakReport() const {
    Accounting& s = State();
    std::lock_guard<std::mutex> lock(s.Lock);
    std::vector<std::pair<const void*, const Item*>> items;
    for (const auto& [key, item] : s.Live)
        if (item.Sequence >= m_sequence) items.emplace_back(key, &item);
    // The report lists items in allocation order, oldest first.
    std::sort(items.begin(), items.end(),
              [](const auto& a, const auto& b) { return a.second->Sequence < b.second->Sequence; });
    constexpr SIZE_T kMaxLines = 64;
    std::string report;
    for (SIZE_T i = 0; i < items.size() && i < kMaxLines; ++i)
        report += Describe(items[i].first, *items[i].second) + "\n";
    // After 64 lines, the report ends with a total of all new live items.
    if (items.size() > kMaxLines) report += "... " + std::to_string(items.size()) + " live in all\n";
    return report;
}

void SvComInjectFailures(const SvComFailurePlan& Plan) {
    Accounting& s = State();
    std::lock_guard<std::mutex> lock(s.Lock);
    s.PlanActive = true;
    // Replaces any earlier plan and restarts the skip and fail counts.
    s.Plan = Plan;
    s.Skipped = 0;
    s.Failed = 0;
}

void SvComClearFailures() {
    Accounting& s = State();
    std::lock_guard<std::mutex> lock(s.Lock);
    // Failed is kept, so SvComInjectedFailures still reports the last plan's count.
    s.PlanActive = false;
}

ULONG SvComInjectedFailures() {
    Accounting& s = State();
    std::lock_guard<std::mutex> lock(s.Lock);
    return s.Failed;
}
