// Property requests (IOCTL_KS_PROPERTY) against an object's automation
// tables: set and item lookup, length checks, the GET and SET handlers, and
// the basic-support, default-value and set-support replies that the class
// driver answers itself.
#include "internal.h"

#include <cstring>

namespace svks {
namespace {

const KSPROPERTY_ITEM* ItemAt(const KSAUTOMATION_TABLE* table, const KSPROPERTY_SET* set, ULONG index) {
    // Minidrivers may extend items; the table gives the stride. A stride
    // smaller than the item itself cannot be right, so it is not trusted.
    SIZE_T stride = table->PropertyItemSize >= sizeof(KSPROPERTY_ITEM) ? table->PropertyItemSize
                                                                        : sizeof(KSPROPERTY_ITEM);
    return reinterpret_cast<const KSPROPERTY_ITEM*>(reinterpret_cast<const UCHAR*>(set->PropertyItem) +
                                                    stride * index);
}

// Finds the set in the tables (the first table that has it) and the item by id.
NTSTATUS FindItem(const KSAUTOMATION_TABLE* const* tables, ULONG tableCount, const GUID& setId, ULONG id,
                  const KSPROPERTY_ITEM** item) {
    bool setFound = false;
    for (ULONG t = 0; t < tableCount; ++t) {
        const KSAUTOMATION_TABLE* table = tables[t];
        if (!table) continue;
        for (ULONG s = 0; s < table->PropertySetsCount; ++s) {
            const KSPROPERTY_SET* set = &table->PropertySets[s];
            if (!set->Set || !IsEqualGUID(*set->Set, setId)) continue;
            setFound = true;
            for (ULONG i = 0; i < set->PropertiesCount; ++i) {
                const KSPROPERTY_ITEM* candidate = ItemAt(table, set, i);
                if (candidate->PropertyId == id) {
                    *item = candidate;
                    return STATUS_SUCCESS;
                }
            }
        }
    }
    return setFound ? STATUS_NOT_FOUND : STATUS_PROPSET_NOT_FOUND;
}

// SETSUPPORT: with GUID_NULL, the list of every set the object answers;
// with a set id, whether the object answers it.
NTSTATUS SetSupport(const KSAUTOMATION_TABLE* const* tables, ULONG tableCount, const GUID& setId, PVOID data,
                    ULONG dataLength, ULONG* returned) {
    std::vector<GUID> sets;
    for (ULONG t = 0; t < tableCount; ++t) {
        if (!tables[t]) continue;
        for (ULONG s = 0; s < tables[t]->PropertySetsCount; ++s) {
            const GUID* set = tables[t]->PropertySets[s].Set;
            if (!set) continue;
            bool seen = false;
            for (const GUID& g : sets) seen = seen || IsEqualGUID(g, *set);
            if (!seen) sets.push_back(*set);
        }
    }
    if (!IsEqualGUID(setId, GUID_NULL)) {
        for (const GUID& g : sets)
            if (IsEqualGUID(g, setId)) return STATUS_SUCCESS;
        return STATUS_PROPSET_NOT_FOUND;
    }
    ULONG needed = (ULONG)(sets.size() * sizeof(GUID));
    if (dataLength == 0) {
        *returned = needed;
        return needed ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
    }
    if (dataLength < needed) return STATUS_BUFFER_TOO_SMALL;
    if (needed) std::memcpy(data, sets.data(), needed);
    *returned = needed;
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS WriteValuesDescription(const KSPROPERTY_ITEM* item, ULONG verb, PVOID data, ULONG dataLength,
                                ULONG* returned) {
    *returned = 0;
    const KSPROPERTY_VALUES* values = item->Values;
    if (verb == KSPROPERTY_TYPE_DEFAULTVALUES && !values) return STATUS_NOT_FOUND;

    // Which member lists go in: every list for basic support, only the lists
    // flagged default for default values.
    auto included = [&](const KSPROPERTY_MEMBERSLIST& list) {
        return verb == KSPROPERTY_TYPE_BASICSUPPORT ||
               (list.MembersHeader.Flags & KSPROPERTY_MEMBER_FLAG_DEFAULT) != 0;
    };
    ULONGLONG size = sizeof(KSPROPERTY_DESCRIPTION);
    ULONG lists = 0;
    for (ULONG i = 0; values && i < values->MembersListCount; ++i) {
        const KSPROPERTY_MEMBERSLIST& list = values->MembersList[i];
        if (!included(list)) continue;
        size += sizeof(KSPROPERTY_MEMBERSHEADER) +
                (ULONGLONG)list.MembersHeader.MembersSize * list.MembersHeader.MembersCount;
        ++lists;
    }
    if (size > 0xFFFFFFFFull) return STATUS_INVALID_PARAMETER;

    if (dataLength == 0) {
        *returned = (ULONG)size;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (dataLength < sizeof(KSPROPERTY_DESCRIPTION)) return STATUS_BUFFER_TOO_SMALL;

    KSPROPERTY_DESCRIPTION header{};
    header.AccessFlags = KSPROPERTY_TYPE_BASICSUPPORT | (item->GetPropertyHandler ? KSPROPERTY_TYPE_GET : 0) |
                         (item->SetPropertyHandler ? KSPROPERTY_TYPE_SET : 0);
    header.DescriptionSize = (ULONG)size;
    if (values) {
        header.PropTypeSet = values->PropTypeSet;
    } else {
        header.PropTypeSet.Set = KSPROPTYPESETID_General;
    }
    header.MembersListCount = lists;
    auto* out = static_cast<PUCHAR>(data);
    std::memcpy(out, &header, sizeof(header));
    // A buffer that holds only the header gets only the header: that is how
    // a client learns the size of the whole description.
    if (dataLength < size) {
        *returned = sizeof(KSPROPERTY_DESCRIPTION);
        return STATUS_SUCCESS;
    }
    SIZE_T at = sizeof(KSPROPERTY_DESCRIPTION);
    for (ULONG i = 0; values && i < values->MembersListCount; ++i) {
        const KSPROPERTY_MEMBERSLIST& list = values->MembersList[i];
        if (!included(list)) continue;
        std::memcpy(out + at, &list.MembersHeader, sizeof(KSPROPERTY_MEMBERSHEADER));
        at += sizeof(KSPROPERTY_MEMBERSHEADER);
        SIZE_T bytes = (SIZE_T)list.MembersHeader.MembersSize * list.MembersHeader.MembersCount;
        if (bytes) std::memcpy(out + at, list.Members, bytes);
        at += bytes;
    }
    *returned = (ULONG)size;
    return STATUS_SUCCESS;
}

NTSTATUS DispatchProperty(PIRP irp, const KSAUTOMATION_TABLE* const* tables, ULONG tableCount) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG propertyLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG dataLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    auto* property = static_cast<PKSPROPERTY>(stack->Parameters.DeviceIoControl.Type3InputBuffer);
    PVOID data = irp->UserBuffer;
    irp->IoStatus.Information = 0;

    if (!property || propertyLength < sizeof(KSPROPERTY)) return STATUS_INVALID_BUFFER_SIZE;
    if (dataLength && !data) return STATUS_INVALID_PARAMETER;
    ULONG verb = property->Flags & ~(ULONG)KSPROPERTY_TYPE_TOPOLOGY;

    if (verb == KSPROPERTY_TYPE_SETSUPPORT) {
        ULONG returned = 0;
        NTSTATUS status = SetSupport(tables, tableCount, property->Set, data, dataLength, &returned);
        irp->IoStatus.Information = returned;
        return status;
    }

    const KSPROPERTY_ITEM* item = nullptr;
    NTSTATUS status = FindItem(tables, tableCount, property->Set, property->Id, &item);
    if (!NT_SUCCESS(status)) return status;

    switch (verb) {
    case KSPROPERTY_TYPE_GET:
    case KSPROPERTY_TYPE_SET: {
        // The item's sizes bind the value requests; support queries carry a
        // bare KSPROPERTY whatever the item's request looks like.
        if (propertyLength < item->MinProperty) return STATUS_INVALID_BUFFER_SIZE;
        PFNKSHANDLER handler =
            verb == KSPROPERTY_TYPE_GET ? item->GetPropertyHandler : item->SetPropertyHandler;
        if (!handler) return STATUS_INVALID_DEVICE_REQUEST;
        if (dataLength < item->MinData) {
            if (dataLength != 0) return STATUS_BUFFER_TOO_SMALL;
            irp->IoStatus.Information = item->MinData;
            return STATUS_BUFFER_OVERFLOW;
        }
        return handler(irp, property, data);
    }
    case KSPROPERTY_TYPE_BASICSUPPORT:
    case KSPROPERTY_TYPE_DEFAULTVALUES: {
        if (item->SupportHandler) return item->SupportHandler(irp, property, data);
        ULONG returned = 0;
        status = WriteValuesDescription(item, verb, data, dataLength, &returned);
        irp->IoStatus.Information = returned;
        return status;
    }
    default:
        return STATUS_NOT_SUPPORTED;
    }
}

bool DataRangeMatches(const KSDATARANGE& a, const KSDATARANGE& b) {
    auto same = [](const GUID& x, const GUID& y) {
        return IsEqualGUID(x, y) || IsEqualGUID(x, GUID_NULL) || IsEqualGUID(y, GUID_NULL);
    };
    return same(a.MajorFormat, b.MajorFormat) && same(a.SubFormat, b.SubFormat) &&
           same(a.Specifier, b.Specifier);
}

}  // namespace svks
