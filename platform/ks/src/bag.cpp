// Object bags and KsEdit.
#include "internal.h"

namespace svks {

// Allocates the entry before taking the lock and pushes it at the head, so the newest item is
// first. On allocation failure nothing is recorded and the caller still owns the item. An editSize
// of 0 marks an item that did not come from _KsEdit.
NTSTATUS ObjectBag::Add(PVOID item, PFNKSFREE free, ULONG editSize) {
    auto* entry = static_cast<Entry*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(Entry), kTagBagItem));
    if (!entry) return STATUS_INSUFFICIENT_RESOURCES;
    entry->item = item;
    entry->free = free;
    entry->editSize = editSize;
    std::lock_guard<std::mutex> guard(m_lock);
    entry->next = m_head;
    m_head = entry;
    return STATUS_SUCCESS;
}

// Unlinks the first entry holding item while locked, then frees outside the lock; a free routine
// that touches this bag therefore cannot deadlock on the non-recursive mutex. With free false only
// the entry goes and the item lives on. Returns 1 if found, else 0.
ULONG ObjectBag::Remove(PVOID item, bool free) {
    Entry* found = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (Entry** link = &m_head; *link; link = &(*link)->next) {
            if ((*link)->item == item) {
                found = *link;
                *link = found->next;
                break;
            }
        }
    }
    if (!found) return 0;
    if (free) {
        if (found->free)
            found->free(found->item);
        else
            ExFreePool(found->item);
    }
    ExFreePoolWithTag(found, kTagBagItem);
    return 1;
}

// Returns 0 both for items not in the bag and for items added through KsAddItemToObjectBag, so 0
// means "not an edit copy".
ULONG ObjectBag::EditSize(PVOID item) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (Entry* entry = m_head; entry; entry = entry->next)
        if (entry->item == item) return entry->editSize;
    return 0;
}

// Takes the lock once per entry and runs each free routine unlocked, for the same reason as in
// Remove.
void ObjectBag::FreeAll() {
    // Newest first: later items may refer to earlier ones, never the reverse.
    for (;;) {
        Entry* entry;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            entry = m_head;
            if (!entry) return;
            m_head = entry->next;
        }
        if (entry->free)
            entry->free(entry->item);
        else
            ExFreePool(entry->item);
        ExFreePoolWithTag(entry, kTagBagItem);
    }
}

}  // namespace svks

using namespace svks;

// A NULL Free makes removal and teardown release the item with ExFreePool.
NTSTATUS KsAddItemToObjectBag(KSOBJECT_BAG ObjectBag, PVOID Item, PFNKSFREE Free) {
    if (!ObjectBag || !Item) return STATUS_INVALID_PARAMETER;
    return BagOf(ObjectBag)->Add(Item, Free, 0);
}

ULONG KsRemoveItemFromObjectBag(KSOBJECT_BAG ObjectBag, PVOID Item, BOOLEAN Free) {
    if (!ObjectBag || !Item) return 0;
    return BagOf(ObjectBag)->Remove(Item, Free != FALSE);
}

// Example: *PointerToPointer is an edit copy of 64 bytes. NewSize 48 returns at once and the
// pointer is unchanged. NewSize 128 with OldSize 64 allocates 128 bytes, copies 64, zeroes 64,
// records the copy, repoints and frees the old copy. If old is not held (for example, a shared
// descriptor), min(OldSize, NewSize) bytes are copied and old is left alone.
NTSTATUS _KsEdit(KSOBJECT_BAG ObjectBag, PVOID* PointerToPointer, ULONG NewSize, ULONG OldSize, ULONG Tag) {
    if (!ObjectBag || !PointerToPointer || NewSize == 0) return STATUS_INVALID_PARAMETER;
    svks::ObjectBag* bag = BagOf(ObjectBag);
    PVOID old = *PointerToPointer;
    // A copy that this bag already holds is private to the object: edit in place.
    ULONG held = old ? bag->EditSize(old) : 0;
    if (held != 0 && held >= NewSize) return STATUS_SUCCESS;

    auto* copy = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, NewSize, Tag));
    if (!copy) return STATUS_INSUFFICIENT_RESOURCES;
    ULONG copied = old ? (OldSize < NewSize ? OldSize : NewSize) : 0;
    // Never copies more than the held copy really has, even if OldSize claims more.
    if (held != 0 && copied > held) copied = held;
    if (copied) RtlCopyMemory(copy, old, copied);
    RtlZeroMemory(copy + copied, NewSize - copied);
    // If recording fails, the copy is freed and *PointerToPointer still points at the old data.
    NTSTATUS status = bag->Add(copy, nullptr, NewSize);
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(copy, Tag);
        return status;
    }
    *PointerToPointer = copy;
    // The old copy is freed only after the new one is recorded and published, so a failure above
    // never leaves the pointer dangling.
    if (held != 0) (void)bag->Remove(old, true);  // the grown copy replaces the smaller one
    return STATUS_SUCCESS;
}
