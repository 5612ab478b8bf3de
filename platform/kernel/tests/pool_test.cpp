// Pool accounting, leak reports, failure injection, lookaside lists, lists
// and interlocked operations.
#include <platform/kernel.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {
const ULONG kTagA = SvFourCC("TstA");
const ULONG kTagB = SvFourCC("TstB");
}  // namespace

// Per-tag counts are checked as absolute values, so no other TstA or TstB block may be live when
// this runs, while the total is compared against a snapshot because other blocks can exist.
TEST(Pool, AccountsLiveBlocksAndBytesByTag) {
    const SIZE_T blocksBefore = SvPoolLiveBlocks();
    PVOID a1 = ExAllocatePoolWithTag(NonPagedPool, 100, kTagA);
    PVOID a2 = ExAllocatePoolWithTag(PagedPool, 28, kTagA);
    PVOID b = ExAllocatePoolWithTag(NonPagedPool, 7, kTagB);
    ASSERT_TRUE(a1 && a2 && b);
    EXPECT_EQ(SvPoolLiveBlocks(kTagA), 2u);
    // Bytes by tag add up across pool types: 100 from the nonpaged block plus 28 from the paged
    // one gives 128.
    EXPECT_EQ(SvPoolLiveBytes(kTagA), 128u);
    EXPECT_EQ(SvPoolLiveBytes(kTagB), 7u);
    EXPECT_EQ(SvPoolLiveBlocks(), blocksBefore + 3);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(a1) % 16, 0u);
    // Byte 99 is the last requested byte of the 100-byte block. It reads 0xA5 rather than zero, so
    // callers must initialise what they allocate.
    EXPECT_EQ(static_cast<PUCHAR>(a1)[99], 0xA5) << "pool memory is not zeroed";
    ExFreePoolWithTag(a1, kTagA);
    // A tagged block may also be released through the untagged free.
    ExFreePool(a2);
    ExFreePoolWithTag(b, kTagB);
    EXPECT_EQ(SvPoolLiveBlocks(kTagA), 0u);
    EXPECT_EQ(SvPoolLiveBlocks(), blocksBefore);
}

TEST(Pool, LeakReportListsBlocksSinceTheCheckpoint) {
    PVOID older = ExAllocatePoolWithTag(NonPagedPool, 1, kTagB);
    SvPoolCheckpoint checkpoint;
    // The report is empty right after the checkpoint even though the older TstB block is still
    // live, because only later allocations are reported.
    EXPECT_EQ(checkpoint.LeakReport(), "");
    PVOID leaked = ExAllocatePoolWithTag(NonPagedPool, 24, kTagA);
    PVOID freed = ExAllocatePoolWithTag(NonPagedPool, 8, kTagA);
    ExFreePool(freed);
    const std::string report = checkpoint.LeakReport();
    // Each leaked block appears as its tag text and its size followed by a '#' field. The freed
    // 8-byte block does not appear.
    EXPECT_NE(report.find("TstA 24 #"), std::string::npos) << report;
    EXPECT_EQ(report.find("TstB"), std::string::npos) << "allocated before the checkpoint";
    EXPECT_NE(report.find("1 pool block(s) leaked"), std::string::npos) << report;
    // This is 1, not 2, because the freed block left the count.
    EXPECT_EQ(checkpoint.LiveBlocksSince(kTagA), 1u);
    ExFreePool(leaked);
    ExFreePool(older);
    EXPECT_EQ(checkpoint.LeakReport(), "");
    EXPECT_EQ(SvPoolTagText(SvFourCC("KCNw")), "KCNw");
    // The tag is read from its low byte upward: 0x43, 0x42 and 0x41 give "CBA", and the zero high
    // byte prints as '.'.
    EXPECT_EQ(SvPoolTagText(0x00414243), "CBA.");
}

TEST(Pool, FailsTheNthAllocation) {
    for (ULONG n = 1; n <= 3; ++n) {
        // The plan's fields are tag, calls to let through, and calls to fail, with tag 0 matching
        // any tag. For n = 2 the first allocation succeeds, the second returns null and the third
        // and fourth succeed again.
        SvPoolFailureScope plan({0, n - 1, 1});
        PVOID blocks[4];
        for (ULONG i = 0; i < 4; ++i) blocks[i] = ExAllocatePoolWithTag(NonPagedPool, 16, kTagA);
        for (ULONG i = 0; i < 4; ++i) {
            EXPECT_EQ(blocks[i] == nullptr, i + 1 == n) << "n=" << n << " i=" << i;
            if (blocks[i]) ExFreePool(blocks[i]);
        }
        // The count restarts with each scope: every loop iteration sees exactly 1, not n.
        EXPECT_EQ(SvPoolInjectedFailures(), 1u);
    }
}

TEST(Pool, FailsEveryAllocationOfATagForTheNextKCalls) {
    SvPoolFailureScope plan({kTagA, 0, 2});
    // An allocation under another tag neither fails nor uses up one of the plan's two failures.
    PVOID other = ExAllocatePoolWithTag(NonPagedPool, 16, kTagB);
    EXPECT_NE(other, nullptr) << "other tags are untouched";
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 16, kTagA), nullptr);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 16, kTagA), nullptr);
    PVOID third = ExAllocatePoolWithTag(NonPagedPool, 16, kTagA);
    EXPECT_NE(third, nullptr) << "the plan covered two calls";
    ExFreePool(third);
    ExFreePool(other);

    // This plan is installed without a scope, so the explicit clear on the next lines is needed.
    // Otherwise every later TstA allocation in the process would fail.
    SvPoolInjectFailures({kTagA, 0, SV_POOL_FAIL_ALWAYS});
    for (int i = 0; i < 10; ++i) EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 1, kTagA), nullptr);
    SvPoolClearFailures();
    PVOID after = ExAllocatePoolWithTag(NonPagedPool, 1, kTagA);
    EXPECT_NE(after, nullptr);
    ExFreePool(after);
}

TEST(PoolDeathTest, MisuseIsABugCheck) {
    // Freeing under a tag other than the one allocated with is fatal.
    EXPECT_DEATH(
        {
            PVOID p = ExAllocatePoolWithTag(NonPagedPool, 4, kTagA);
            ExFreePoolWithTag(p, kTagB);
        },
        "BAD_POOL_CALLER");
    // Freeing the same block twice is fatal as well.
    EXPECT_DEATH(
        {
            PVOID p = ExAllocatePoolWithTag(NonPagedPool, 4, kTagA);
            ExFreePool(p);
            ExFreePool(p);
        },
        "BAD_POOL_CALLER");
}

TEST(Lookaside, AllocatesWithItsTagAndFailsUnderInjection) {
    NPAGED_LOOKASIDE_LIST list;
    // With null allocate and free routines, entries come from the pool as 40-byte blocks under the
    // list's tag, so pool accounting and failure injection both see them.
    ExInitializeNPagedLookasideList(&list, nullptr, nullptr, 0, 40, SvFourCC("SGEn"), 0);
    // The checkpoint is taken after initialisation, so the empty report at the end shows that
    // freeing the entry and deleting the list release everything allocated since.
    SvPoolCheckpoint checkpoint;
    PVOID a = ExAllocateFromNPagedLookasideList(&list);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(SvPoolLiveBytes(SvFourCC("SGEn")), 40u);
    {
        // With no entry yet freed back to the list, the next allocation goes to the pool and the
        // injected failure makes it return null.
        SvPoolFailureScope plan({SvFourCC("SGEn"), 0, 1});
        EXPECT_EQ(ExAllocateFromNPagedLookasideList(&list), nullptr);
    }
    ExFreeToNPagedLookasideList(&list, a);
    ExDeleteNPagedLookasideList(&list);
    EXPECT_EQ(checkpoint.LeakReport(), "");
}

namespace {
// Link is embedded in the record. CONTAINING_RECORD subtracts Link's offset to get back from a
// list entry to its Node.
struct Node {
    ULONG Value;
    LIST_ENTRY Link;
};
}  // namespace

TEST(Lists, InsertRemoveAndContainingRecord) {
    LIST_ENTRY head;
    InitializeListHead(&head);
    EXPECT_TRUE(IsListEmpty(&head));
    Node nodes[3] = {{1, {}}, {2, {}}, {3, {}}};
    InsertTailList(&head, &nodes[1].Link);
    InsertTailList(&head, &nodes[2].Link);
    // Inserting at the head after two tail inserts gives the order 1, 2, 3.
    InsertHeadList(&head, &nodes[0].Link);
    EXPECT_EQ(CONTAINING_RECORD(head.Flink, Node, Link)->Value, 1u);
    EXPECT_EQ(CONTAINING_RECORD(head.Blink, Node, Link)->Value, 3u);
    // RemoveEntryList reports whether the list became empty. Nodes 1 and 3 remain, so it returns
    // FALSE.
    EXPECT_FALSE(RemoveEntryList(&nodes[1].Link));
    EXPECT_EQ(CONTAINING_RECORD(RemoveHeadList(&head), Node, Link)->Value, 1u);
    EXPECT_EQ(CONTAINING_RECORD(RemoveTailList(&head), Node, Link)->Value, 3u);
    EXPECT_TRUE(IsListEmpty(&head));
}

TEST(Lists, InterlockedFormsReportThePreviousHeadAndEmptiness) {
    LIST_ENTRY head;
    KSPIN_LOCK lock;
    InitializeListHead(&head);
    KeInitializeSpinLock(&lock);
    Node a{1, {}}, b{2, {}};
    EXPECT_EQ(ExInterlockedRemoveHeadList(&head, &lock), nullptr);
    // Inserts return the list's previous first entry, so an insert into an empty list yields null.
    EXPECT_EQ(ExInterlockedInsertTailList(&head, &a.Link, &lock), nullptr) << "was empty";
    // The head insert returns a, which was first before b went in front of it.
    EXPECT_EQ(ExInterlockedInsertHeadList(&head, &b.Link, &lock), &a.Link);
    EXPECT_EQ(ExInterlockedRemoveHeadList(&head, &lock), &b.Link);
    EXPECT_EQ(ExInterlockedRemoveHeadList(&head, &lock), &a.Link);
    EXPECT_EQ(ExInterlockedRemoveHeadList(&head, &lock), nullptr);
    // Each interlocked call takes and releases the spin lock, and the IRQL must be back at passive
    // level afterwards.
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL) << "the lock's IRQL was restored";
}

// Producers and a consumer share one list under its spin lock: every entry
// arrives exactly once.
TEST(Lists, InterlockedListCarriesEntriesBetweenThreads) {
    constexpr int kPerProducer = 2000;
    LIST_ENTRY head;
    KSPIN_LOCK lock;
    InitializeListHead(&head);
    KeInitializeSpinLock(&lock);
    std::vector<Node> nodes(2 * kPerProducer);
    for (size_t i = 0; i < nodes.size(); ++i) nodes[i].Value = ULONG(i);
    // Counts are indexed by Node::Value, which equals each node's index.
    std::vector<int> seen(nodes.size(), 0);
    std::thread p1([&] {
        for (int i = 0; i < kPerProducer; ++i) (void)ExInterlockedInsertTailList(&head, &nodes[i].Link, &lock);
    });
    std::thread p2([&] {
        for (int i = kPerProducer; i < 2 * kPerProducer; ++i) (void)ExInterlockedInsertHeadList(&head, &nodes[i].Link, &lock);
    });
    size_t received = 0;
    // The consumer busy-polls the shared list until every node has arrived, so it ends only once
    // both producers have inserted all 4000 entries.
    while (received < nodes.size()) {
        if (PLIST_ENTRY e = ExInterlockedRemoveHeadList(&head, &lock)) {
            ++seen[CONTAINING_RECORD(e, Node, Link)->Value];
            ++received;
        }
    }
    p1.join();
    p2.join();
    for (int count : seen) EXPECT_EQ(count, 1);
}

TEST(Interlocked, OperationsReturnTheDocumentedValues) {
    LONG volatile value = 5;
    // The arguments are destination, exchange, comparand, and the call returns the original value.
    // With comparand 4 against the stored 5, nothing is written.
    EXPECT_EQ(InterlockedCompareExchange(&value, 9, 4), 5) << "no match: unchanged";
    EXPECT_EQ(value, 5);
    EXPECT_EQ(InterlockedCompareExchange(&value, 9, 5), 5);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(InterlockedExchange(&value, 0), 9);
    EXPECT_EQ(InterlockedIncrement(&value), 1);
    EXPECT_EQ(InterlockedDecrement(&value), 0);
    // Decrementing past zero goes negative without wrapping.
    EXPECT_EQ(InterlockedDecrement(&value), -1);

    LONG volatile counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) InterlockedIncrement(&counter);
        });
    for (auto& t : threads) t.join();
    // Four threads times 10000 increments gives 40000, with no update lost.
    EXPECT_EQ(counter, 40000);
}

TEST(Strings, UnicodeStringHelpers) {
    UNICODE_STRING a;
    RtlInitUnicodeString(&a, u"Registry");
    // Length counts bytes without a terminator: 8 characters times 2 bytes is 16. MaximumLength
    // adds the 2-byte terminator to give 18.
    EXPECT_EQ(a.Length, 16);
    EXPECT_EQ(a.MaximumLength, 18);
    WCHAR buffer[5];
    // MaximumLength is sizeof(buffer), 5 WCHARs or 10 bytes, so the copy keeps "Regis" and leaves
    // no room for a terminator.
    UNICODE_STRING b{0, sizeof(buffer), buffer};
    RtlCopyUnicodeString(&b, &a);
    EXPECT_EQ(b.Length, 10) << "truncated to the destination";
    UNICODE_STRING c;
    RtlInitUnicodeString(&c, u"REGISTRY");
    // TRUE selects a case-insensitive comparison.
    EXPECT_TRUE(RtlEqualUnicodeString(&a, &c, TRUE));
    EXPECT_FALSE(RtlEqualUnicodeString(&a, &c, FALSE));
    RtlInitUnicodeString(&c, nullptr);
    // A null source gives an empty string of length 0.
    EXPECT_EQ(c.Length, 0);
}
