// Executive services: pool, lookaside lists, fast mutexes, Rtl memory and
// string helpers, and the pool's test seams (accounting by tag, leak report,
// allocation-failure injection).
#pragma once

#include <platform/kernel/ke.h>

#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Pool. Blocks carry their type, tag and size; freeing with a different tag,
// freeing twice or freeing a pointer that is not a pool block aborts (the
// bug check). New blocks are filled with 0xA5 so code that forgets to zero
// them shows it. Blocks are 16-byte aligned. A tag is four characters as they
// read in pool dumps: SvFourCC("KCNw") (first character = lowest byte).
typedef enum _POOL_TYPE {
    NonPagedPool = 0,
    PagedPool = 1,
    NonPagedPoolMustSucceed = 2,
    NonPagedPoolCacheAligned = 4,
    PagedPoolCacheAligned = 5,
    NonPagedPoolNx = 512,
} POOL_TYPE;

// Returns NULL when the pool (or an injected failure) refuses.
PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag);
PVOID ExAllocatePool(POOL_TYPE PoolType, SIZE_T NumberOfBytes);  // tag "None"
void ExFreePoolWithTag(PVOID P, ULONG Tag);
void ExFreePool(PVOID P);

// ---------------------------------------------------------------------------
// Pool test seams.
//
// Accounting: live blocks and bytes per tag, over the whole process.
struct SvPoolTagUsage {
    ULONG Tag;
    SIZE_T Blocks;
    SIZE_T Bytes;
};
SIZE_T SvPoolLiveBlocks(ULONG Tag = 0);  // Tag 0: all tags
SIZE_T SvPoolLiveBytes(ULONG Tag = 0);
std::vector<SvPoolTagUsage> SvPoolUsage();  // tags with live blocks, by tag
std::string SvPoolTagText(ULONG Tag);       // "KCNw"; unprintable bytes as '.'

// Every allocation gets a process-wide sequence number. A checkpoint remembers
// the next one; its leak report lists the blocks allocated since and still
// live ("tag size #sequence", one per line, at most 64 lines and a count),
// or is empty when there are none.
class SvPoolCheckpoint {
public:
    SvPoolCheckpoint();
    ULONGLONG Sequence() const { return m_sequence; }
    SIZE_T LiveBlocksSince(ULONG Tag = 0) const;
    std::string LeakReport() const;

private:
    ULONGLONG m_sequence;
};

// Failure injection: among the allocations that match Tag (0: every tag),
// let SkipCount succeed, then fail the next FailCount (SV_POOL_FAIL_ALWAYS:
// all until cleared). "Fail the Nth allocation" is {0, N - 1, 1}; "fail every
// allocation of a tag for the next K calls" is {tag, 0, K}. Lookaside lists,
// IRPs ("Irp "), work items ("IoWk"), thread objects ("Thre") and the USB
// configuration request ("USBD") allocate from pool, so plans reach them too.
// One plan is active at a time; installing one replaces the previous plan.
inline constexpr ULONG SV_POOL_FAIL_ALWAYS = 0xFFFFFFFF;
struct SvPoolFailurePlan {
    ULONG Tag = 0;
    ULONG SkipCount = 0;
    ULONG FailCount = 1;
};
void SvPoolInjectFailures(const SvPoolFailurePlan& Plan);
void SvPoolClearFailures();
ULONG SvPoolInjectedFailures();  // failures injected since the plan was installed

// Installs a plan for the lifetime of a scope.
class SvPoolFailureScope {
public:
    explicit SvPoolFailureScope(const SvPoolFailurePlan& Plan) { SvPoolInjectFailures(Plan); }
    ~SvPoolFailureScope() { SvPoolClearFailures(); }
    SvPoolFailureScope(const SvPoolFailureScope&) = delete;
    SvPoolFailureScope& operator=(const SvPoolFailureScope&) = delete;
};

// ---------------------------------------------------------------------------
// Non-paged lookaside lists. Every allocation is a pool allocation with the
// list's tag (no entries are cached), so accounting sees live entries and
// injected failures reach ExAllocateFromNPagedLookasideList.
typedef PVOID (*PALLOCATE_FUNCTION)(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag);
typedef void (*PFREE_FUNCTION)(PVOID Buffer);

typedef struct _NPAGED_LOOKASIDE_LIST {
    SIZE_T Size;
    ULONG Tag;
    POOL_TYPE Type;
    USHORT Depth;
    PALLOCATE_FUNCTION Allocate;  // NULL: ExAllocatePoolWithTag
    PFREE_FUNCTION Free;          // NULL: ExFreePool
    LONG TotalAllocates;
    LONG TotalFrees;
    LONG AllocateMisses;
} NPAGED_LOOKASIDE_LIST, *PNPAGED_LOOKASIDE_LIST;

void ExInitializeNPagedLookasideList(PNPAGED_LOOKASIDE_LIST Lookaside, PALLOCATE_FUNCTION Allocate,
                                     PFREE_FUNCTION Free, ULONG Flags, SIZE_T Size, ULONG Tag,
                                     USHORT Depth);
void ExDeleteNPagedLookasideList(PNPAGED_LOOKASIDE_LIST Lookaside);
PVOID ExAllocateFromNPagedLookasideList(PNPAGED_LOOKASIDE_LIST Lookaside);
void ExFreeToNPagedLookasideList(PNPAGED_LOOKASIDE_LIST Lookaside, PVOID Entry);

// ---------------------------------------------------------------------------
// Fast mutexes (not recursive; acquiring raises to APC_LEVEL).
typedef struct _FAST_MUTEX {
    LONG Count;
    PVOID Owner;
    ULONG Contention;
    KEVENT Event;
    ULONG OldIrql;
} FAST_MUTEX, *PFAST_MUTEX;

void ExInitializeFastMutex(PFAST_MUTEX FastMutex);
void ExAcquireFastMutex(PFAST_MUTEX FastMutex);
void ExReleaseFastMutex(PFAST_MUTEX FastMutex);
inline void KeEnterCriticalRegion() {}
inline void KeLeaveCriticalRegion() {}

// ---------------------------------------------------------------------------
// Rtl memory and counted strings.
#define RtlZeroMemory(Destination, Length) __builtin_memset((Destination), 0, (Length))
#define RtlFillMemory(Destination, Length, Fill) __builtin_memset((Destination), (Fill), (Length))
#define RtlCopyMemory(Destination, Source, Length) __builtin_memcpy((Destination), (Source), (Length))
#define RtlMoveMemory(Destination, Source, Length) __builtin_memmove((Destination), (Source), (Length))
#define RtlEqualMemory(Destination, Source, Length) (!__builtin_memcmp((Destination), (Source), (Length)))
SIZE_T RtlCompareMemory(const void* Source1, const void* Source2, SIZE_T Length);

// Points String at Source (null-terminated, may be NULL) without copying.
void RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString);
// Copies as many characters as fit in Destination's MaximumLength.
void RtlCopyUnicodeString(PUNICODE_STRING DestinationString, PCUNICODE_STRING SourceString);
BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2,
                              BOOLEAN CaseInSensitive);
