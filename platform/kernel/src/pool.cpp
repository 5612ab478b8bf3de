// Pool with per-tag accounting, a live-block list for leak reports and
// allocation-failure injection; lookaside lists and fast mutexes on top.
#include "internal.h"

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <unordered_set>

namespace {

// Magic holds this value while a block is allocated. ExFreePoolWithTag checks it and then stamps
// kFreedMagic.
constexpr ULONG kLiveMagic = 0x4C6F6F50;  // "PooL"
constexpr ULONG kFreedMagic = 0x65657246;  // "Free"
// Requests above 2^40 bytes return NULL before the failure plan or malloc sees them. This keeps
// sizeof(PoolBlock) plus the size far from overflow.
constexpr SIZE_T kLargestBlock = SIZE_T(1) << 40;

// The header sits directly before the caller's bytes. alignas(16) makes its size a multiple of 16,
// so the returned pointer keeps malloc's 16-byte alignment.
struct alignas(16) PoolBlock {
    SIZE_T Size;
    // Sequence is a strictly increasing allocation number. Checkpoints and leak reports use it to
    // order and select blocks.
    ULONGLONG Sequence;
    ULONG Tag;
    ULONG Magic;
    POOL_TYPE Type;
};

// Every field is read and written only under Lock.
struct PoolState {
    std::mutex Lock;
    // Every live block: frees are checked against it before the block is
    // touched, so a double free or a stray pointer is caught reliably.
    std::unordered_set<PoolBlock*> Live;
    // Holds one entry per tag that has live blocks. Entries are erased when their count reaches
    // zero, so SvPoolUsage lists only tags still in use.
    std::map<ULONG, SvPoolTagUsage> Usage;
    ULONGLONG NextSequence = 1;
    bool PlanActive = false;
    SvPoolFailurePlan Plan;
    // Skipped and Failed count only allocations matching Plan.Tag. They are reset each time a plan
    // is set.
    ULONG Skipped = 0;
    ULONG Failed = 0;
};

PoolState& State() {
    static PoolState* state = new PoolState;  // never destroyed: threads may free late
    return *state;
}

// Under the lock: decides whether this allocation is one the plan fails.
bool ShouldFailLocked(PoolState& s, ULONG tag) {
    // The checks run in order: tag filter, then skips, then the fail budget. With Tag 0, SkipCount
    // 2 and FailCount 1, allocations 1 and 2 succeed, 3 fails, and 4 onward succeed. Non-matching
    // tags advance no counter.
    if (!s.PlanActive) return false;
    if (s.Plan.Tag != 0 && s.Plan.Tag != tag) return false;
    if (s.Skipped < s.Plan.SkipCount) {
        ++s.Skipped;
        return false;
    }
    // SV_POOL_FAIL_ALWAYS removes the budget, so every matching allocation after the skips fails.
    if (s.Plan.FailCount != SV_POOL_FAIL_ALWAYS && s.Failed >= s.Plan.FailCount) return false;
    ++s.Failed;
    return true;
}

// Live blocks allocated at or after a sequence number, oldest first.
std::vector<PoolBlock*> BlocksSinceLocked(PoolState& s, ULONGLONG sequence, ULONG tag) {
    std::vector<PoolBlock*> blocks;
    // This scans every live block, so the cost grows with the whole live set, not with the blocks
    // since the checkpoint.
    for (PoolBlock* b : s.Live)
        if (b->Sequence >= sequence && (tag == 0 || b->Tag == tag)) blocks.push_back(b);
    std::sort(blocks.begin(), blocks.end(), [](PoolBlock* a, PoolBlock* b) { return a->Sequence < b->Sequence; });
    return blocks;
}

}  // namespace

PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag) {
    // Oversized requests are refused here without counting as injected failures.
    if (NumberOfBytes > kLargestBlock) return nullptr;
    PoolState& s = State();
    {
        std::lock_guard<std::mutex> lock(s.Lock);
        // An injected failure is decided before malloc, so the counters move even though no memory
        // is touched.
        if (ShouldFailLocked(s, Tag)) return nullptr;
    }
    // A real malloc failure returns NULL and leaves the live set and usage untouched.
    auto* block = static_cast<PoolBlock*>(std::malloc(sizeof(PoolBlock) + NumberOfBytes));
    if (!block) return nullptr;
    block->Size = NumberOfBytes;
    block->Tag = Tag;
    block->Type = PoolType;
    block->Magic = kLiveMagic;
    std::memset(block + 1, 0xA5, NumberOfBytes);  // pool memory is not zeroed
    // The sequence is taken under the same lock as the insertion, so sequence order matches the
    // order blocks enter the live set.
    std::lock_guard<std::mutex> lock(s.Lock);
    block->Sequence = s.NextSequence++;
    s.Live.insert(block);
    // operator[] creates the tag's entry on its first allocation.
    SvPoolTagUsage& usage = s.Usage[Tag];
    usage.Tag = Tag;
    usage.Blocks++;
    usage.Bytes += NumberOfBytes;
    return block + 1;
}

PVOID ExAllocatePool(POOL_TYPE PoolType, SIZE_T NumberOfBytes) {
    return ExAllocatePoolWithTag(PoolType, NumberOfBytes, SvFourCC("None"));
}

void ExFreePoolWithTag(PVOID P, ULONG Tag) {
    // A NULL free is a bug check, not a no-op.
    if (!P) SvBugCheck("ExFreePool(NULL) (BAD_POOL_CALLER)");
    auto* block = static_cast<PoolBlock*>(P) - 1;
    PoolState& s = State();
    {
        std::lock_guard<std::mutex> lock(s.Lock);
        if (!s.Live.erase(block)) SvBugCheck("freeing a block that is not live: freed twice or never allocated (BAD_POOL_CALLER)");
        // The header is checked only after the block is known to be live, so this catches writes
        // that ran over the header of a real block.
        if (block->Magic != kLiveMagic) SvBugCheck("pool block header overwritten (BAD_POOL_HEADER)");
        // Tag 0 skips the comparison; ExFreePool always passes 0.
        if (Tag != 0 && Tag != block->Tag) SvBugCheck("ExFreePoolWithTag with another tag than the block's (BAD_POOL_CALLER)");
        block->Magic = kFreedMagic;
        // Every live block's tag has a usage entry, so the find cannot fail for a block just
        // erased from Live.
        auto it = s.Usage.find(block->Tag);
        it->second.Blocks--;
        it->second.Bytes -= block->Size;
        if (it->second.Blocks == 0) s.Usage.erase(it);
    }
    // The memory is released outside the lock.
    std::free(block);
}

void ExFreePool(PVOID P) { ExFreePoolWithTag(P, 0); }

// ---------------------------------------------------------------------------
SIZE_T SvPoolLiveBlocks(ULONG Tag) {
    PoolState& s = State();
    std::lock_guard<std::mutex> lock(s.Lock);
    SIZE_T total = 0;
    for (const auto& [tag, usage] : s.Usage)
        if (Tag == 0 || tag == Tag) total += usage.Blocks;
    return total;
}

SIZE_T SvPoolLiveBytes(ULONG Tag) {
    PoolState& s = State();
    std::lock_guard<std::mutex> lock(s.Lock);
    SIZE_T total = 0;
    for (const auto& [tag, usage] : s.Usage)
        if (Tag == 0 || tag == Tag) total += usage.Bytes;
    return total;
}

std::vector<SvPoolTagUsage> SvPoolUsage() {
    PoolState& s = State();
    std::lock_guard<std::mutex> lock(s.Lock);
    std::vector<SvPoolTagUsage> usage;
    for (const auto& entry : s.Usage) usage.push_back(entry.second);
    return usage;
}

// Byte 0 of the value becomes the first character. Bytes outside printable ASCII stay '.', so
// 0x00000041 reads as "A...".
std::string SvPoolTagText(ULONG Tag) {
    std::string text(4, '.');
    for (int i = 0; i < 4; ++i) {
        const char c = char((Tag >> (8 * i)) & 0xFF);
        if (c >= 0x20 && c < 0x7F) text[i] = c;
    }
    return text;
}

// Records the next sequence number. Only blocks allocated after this and still live count as
// leaked; freeing older blocks does not offset them.
SvPoolCheckpoint::SvPoolCheckpoint() {
    PoolState& s = State();
    std::lock_guard<std::mutex> lock(s.Lock);
    m_sequence = s.NextSequence;
}

SIZE_T SvPoolCheckpoint::LiveBlocksSince(ULONG Tag) const {
    PoolState& s = State();
    std::lock_guard<std::mutex> lock(s.Lock);
    return BlocksSinceLocked(s, m_sequence, Tag).size();
}

// Lists up to 64 blocks, oldest first, then a line for the rest and a total. It returns an empty
// string when nothing leaked.
std::string SvPoolCheckpoint::LeakReport() const {
    PoolState& s = State();
    std::lock_guard<std::mutex> lock(s.Lock);
    std::string report;
    const auto blocks = BlocksSinceLocked(s, m_sequence, 0);
    const SIZE_T count = blocks.size();
    for (SIZE_T i = 0; i < count && i < 64; ++i)
        report += SvPoolTagText(blocks[i]->Tag) + " " + std::to_string(blocks[i]->Size) + " #" +
                  std::to_string(blocks[i]->Sequence) + "\n";
    if (count > 64) report += "... " + std::to_string(count - 64) + " more\n";
    if (count) report += std::to_string(count) + " pool block(s) leaked\n";
    return report;
}

// Replaces any earlier plan and resets both counters, so SkipCount applies from the next
// allocation.
void SvPoolInjectFailures(const SvPoolFailurePlan& Plan) {
    PoolState& s = State();
    std::lock_guard<std::mutex> lock(s.Lock);
    s.PlanActive = true;
    s.Plan = Plan;
    s.Skipped = 0;
    s.Failed = 0;
}

void SvPoolClearFailures() {
    PoolState& s = State();
    std::lock_guard<std::mutex> lock(s.Lock);
    // Failed is kept, so SvPoolInjectedFailures still reports the last plan's count until the next
    // SvPoolInjectFailures.
    s.PlanActive = false;
}

ULONG SvPoolInjectedFailures() {
    PoolState& s = State();
    std::lock_guard<std::mutex> lock(s.Lock);
    return s.Failed;
}

// ---------------------------------------------------------------------------
void ExInitializeNPagedLookasideList(PNPAGED_LOOKASIDE_LIST Lookaside, PALLOCATE_FUNCTION Allocate,
                                     PFREE_FUNCTION Free, ULONG, SIZE_T Size, ULONG Tag, USHORT Depth) {
    Lookaside->Size = Size;
    Lookaside->Tag = Tag;
    Lookaside->Type = NonPagedPool;
    // Depth is stored but nothing is cached. Every allocate and free goes straight to the
    // callbacks or to pool.
    Lookaside->Depth = Depth;
    Lookaside->Allocate = Allocate;
    Lookaside->Free = Free;
    Lookaside->TotalAllocates = 0;
    Lookaside->TotalFrees = 0;
    Lookaside->AllocateMisses = 0;
}

void ExDeleteNPagedLookasideList(PNPAGED_LOOKASIDE_LIST) {}  // nothing is cached

PVOID ExAllocateFromNPagedLookasideList(PNPAGED_LOOKASIDE_LIST Lookaside) {
    InterlockedIncrement(&Lookaside->TotalAllocates);
    // A custom Allocate replaces pool entirely. AllocateMisses counts each NULL result, whichever
    // path produced it.
    PVOID entry = Lookaside->Allocate ? Lookaside->Allocate(Lookaside->Type, Lookaside->Size, Lookaside->Tag)
                                      : ExAllocatePoolWithTag(Lookaside->Type, Lookaside->Size, Lookaside->Tag);
    if (!entry) InterlockedIncrement(&Lookaside->AllocateMisses);
    return entry;
}

void ExFreeToNPagedLookasideList(PNPAGED_LOOKASIDE_LIST Lookaside, PVOID Entry) {
    InterlockedIncrement(&Lookaside->TotalFrees);
    if (Lookaside->Free) Lookaside->Free(Entry);
    else ExFreePool(Entry);
}

// ---------------------------------------------------------------------------
void ExInitializeFastMutex(PFAST_MUTEX FastMutex) {
    FastMutex->Count = 1;
    FastMutex->Owner = nullptr;
    FastMutex->Contention = 0;
    FastMutex->OldIrql = 0;
    // A synchronization event that starts signalled. The first waiter passes, and the auto-reset
    // lets one owner through at a time.
    KeInitializeEvent(&FastMutex->Event, SynchronizationEvent, TRUE);
}

void ExAcquireFastMutex(PFAST_MUTEX FastMutex) {
    KIRQL old;
    // Raises to APC_LEVEL, or keeps a higher current IRQL so the raise never goes downward.
    KeRaiseIrql(KeGetCurrentIrql() > APC_LEVEL ? KeGetCurrentIrql() : APC_LEVEL, &old);
    (void)KeWaitForSingleObject(&FastMutex->Event, Executive, KernelMode, FALSE, nullptr);  // no time-out
    FastMutex->Owner = KeGetCurrentThread();
    // OldIrql is stored only after the wait succeeds. Storing it before would overwrite the saved
    // IRQL of the thread that still owns the mutex.
    FastMutex->OldIrql = old;
}

void ExReleaseFastMutex(PFAST_MUTEX FastMutex) {
    if (FastMutex->Owner != KeGetCurrentThread()) SvBugCheck("ExReleaseFastMutex by a thread that does not own it");
    // OldIrql is read before the event is set, because the next owner overwrites it as soon as it
    // wakes.
    const KIRQL old = KIRQL(FastMutex->OldIrql);
    FastMutex->Owner = nullptr;
    KeSetEvent(&FastMutex->Event, 0, FALSE);
    KeLowerIrql(old);
}

// ---------------------------------------------------------------------------
SIZE_T RtlCompareMemory(const void* Source1, const void* Source2, SIZE_T Length) {
    const auto* a = static_cast<const UCHAR*>(Source1);
    const auto* b = static_cast<const UCHAR*>(Source2);
    SIZE_T i = 0;
    while (i < Length && a[i] == b[i]) ++i;
    return i;
}

void RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString) {
    SIZE_T length = 0;
    if (SourceString)
        while (SourceString[length]) ++length;
    // 0x7FFE characters give Length 0xFFFC and MaximumLength 0xFFFE bytes, the most a USHORT holds
    // with room for the terminator.
    if (length > 0x7FFE) length = 0x7FFE;  // USHORT byte counts
    DestinationString->Buffer = const_cast<PWSTR>(SourceString);
    DestinationString->Length = USHORT(length * sizeof(WCHAR));
    // A NULL source yields an empty string with a NULL Buffer and MaximumLength 0.
    DestinationString->MaximumLength = SourceString ? USHORT((length + 1) * sizeof(WCHAR)) : 0;
}

void RtlCopyUnicodeString(PUNICODE_STRING DestinationString, PCUNICODE_STRING SourceString) {
    // A missing source empties the destination without writing to its buffer.
    if (!SourceString || !SourceString->Buffer) {
        DestinationString->Length = 0;
        return;
    }
    USHORT bytes = SourceString->Length;
    if (bytes > DestinationString->MaximumLength) bytes = DestinationString->MaximumLength;
    bytes &= USHORT(~1u);
    std::memmove(DestinationString->Buffer, SourceString->Buffer, bytes);
    DestinationString->Length = bytes;
    // The copy is truncated to the destination and rounded to whole characters. A source of 10
    // bytes into a maximum of 8 copies 8 bytes and writes no terminator, since there is no room.
    if (bytes + sizeof(WCHAR) <= DestinationString->MaximumLength) DestinationString->Buffer[bytes / sizeof(WCHAR)] = 0;
}

BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2, BOOLEAN CaseInSensitive) {
    if (String1->Length != String2->Length) return FALSE;
    for (USHORT i = 0; i < String1->Length / sizeof(WCHAR); ++i) {
        WCHAR a = String1->Buffer[i];
        WCHAR b = String2->Buffer[i];
        if (CaseInSensitive) {
            // Only ASCII a to z are folded; every other character compares exactly.
            if (a >= u'a' && a <= u'z') a = WCHAR(a - 32);
            if (b >= u'a' && b <= u'z') b = WCHAR(b - 32);
        }
        if (a != b) return FALSE;
    }
    return TRUE;
}
