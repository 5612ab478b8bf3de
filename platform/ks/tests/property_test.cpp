// Property requests on a filter: the four verbs, the length checks, the
// basic-support and default-value layouts a client reads at fixed offsets,
// set enumeration and the pin properties the class driver answers itself.
#include "ks_fixture.h"

#include <platform/guid.h>

namespace kstest {
namespace {

using KsPropertyTest = KsFixture;

struct ValueRequest {
    KSPROPERTY Property;
    LONG Value;
    ULONG Flags;
    ULONG Capabilities;
    ULONG Reserved;
};

// Returns a KSPROPERTY that is zero apart from the set, id and verb flags, so any field a case
// leaves alone reaches the filter as zero.
KSPROPERTY Prop(const GUID& set, ULONG id, ULONG flags) {
    KSPROPERTY p{};
    p.Set = set;
    p.Id = id;
    p.Flags = flags;
    return p;
}

// Checks the exact text of the property set, category and memory type GUIDs and the two control
// codes against what a client compiles in, so a wrong constant fails here rather than as a silent
// mismatch on the wire.
TEST(KsWire, CameraPropertySetIdsAreTheInterfaceIds) {
    EXPECT_EQ(SvGuidToString(PROPSETID_VIDCAP_VIDEOPROCAMP), "{C6E13360-30AC-11D0-A18C-00A0C9118956}");
    EXPECT_EQ(SvGuidToString(PROPSETID_VIDCAP_CAMERACONTROL), "{C6E13370-30AC-11D0-A18C-00A0C9118956}");
    EXPECT_EQ(SvGuidToString(PROPSETID_VIDCAP_VIDEOCONTROL), "{6A2E0670-28E4-11D0-A18C-00A0C9118956}");
    EXPECT_EQ(SvGuidToString(KSCATEGORY_CAPTURE), "{65E8773D-8F56-11D0-A3B9-00A0C9223196}");
    EXPECT_EQ(SvGuidToString(PIN_CATEGORY_CAPTURE), "{FB6C4281-0353-11D1-905F-0000C0CC16BA}");
    EXPECT_EQ(SvGuidToString(KSMEMORY_TYPE_KERNEL_NONPAGED), "{4A6D5FC4-7895-11D1-B069-00A0C9062802}");
    EXPECT_EQ(IOCTL_KS_PROPERTY, CTL_CODE(FILE_DEVICE_KS, 0, METHOD_NEITHER, FILE_ANY_ACCESS));
    EXPECT_EQ(IOCTL_KS_READ_STREAM, CTL_CODE(FILE_DEVICE_KS, 5, METHOD_NEITHER, FILE_READ_ACCESS));
}

// What a client does: the 40-byte header first, then DescriptionSize bytes.
TEST_F(KsPropertyTest, BasicSupportGivesTheHeaderThenTheWholeDescriptionAtTheOffsetsClientsRead) {
    // The 40-byte header is KSPROPERTY_DESCRIPTION: AccessFlags at 0, DescriptionSize at 4, the
    // 24-byte type identifier at 8 (GUID, then its Id at 24), MembersListCount at 32.
    KSPROPERTY p = Prop(PROPSETID_Test, kPropValue, KSPROPERTY_TYPE_BASICSUPPORT);
    UCHAR header[40];
    ULONG returned = 0;
    ASSERT_EQ(KsPropertyRequest(m_filter, &p, sizeof(p), header, sizeof(header), &returned), STATUS_SUCCESS);
    EXPECT_EQ(returned, 40u);
    EXPECT_EQ(Read<ULONG>(header, 0), (ULONG)(KSPROPERTY_TYPE_BASICSUPPORT | KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET));
    ULONG size = Read<ULONG>(header, 4);
    // 40 header + 16 list header + 16 stepped range (delta, reserved, minimum, maximum) + 16 list
    // header + one 4-byte LONG default = 92, the same 92 the case table expects from a zero-length
    // size query.
    EXPECT_EQ(size, 40u + 16 + 16 + 16 + 4);
    EXPECT_TRUE(IsEqualGUID(Read<GUID>(header, 8), KSPROPTYPESETID_General));
    EXPECT_EQ(Read<ULONG>(header, 24), (ULONG)VT_I4);
    // Two member lists: the stepped range and the default value.
    EXPECT_EQ(Read<ULONG>(header, 32), 2u);

    // The second request is sized from DescriptionSize in the header, the way a client sizes its
    // read.
    std::vector<UCHAR> full(size);
    ASSERT_EQ(KsPropertyRequest(m_filter, &p, sizeof(p), full.data(), size, &returned), STATUS_SUCCESS);
    EXPECT_EQ(returned, size);
    // First list header at 40: MembersFlags, MembersSize 16, MembersCount 1, Flags 0; the range
    // itself starts at 56.
    EXPECT_EQ(Read<ULONG>(full.data(), 40), (ULONG)KSPROPERTY_MEMBER_STEPPEDRANGES);
    EXPECT_EQ(Read<ULONG>(full.data(), 44), 16u);
    EXPECT_EQ(Read<ULONG>(full.data(), 48), 1u);
    EXPECT_EQ(Read<ULONG>(full.data(), 52), 0u);
    EXPECT_EQ(Read<LONG>(full.data(), 56), 5);    // stepping delta
    EXPECT_EQ(Read<LONG>(full.data(), 64), -10);  // minimum
    EXPECT_EQ(Read<LONG>(full.data(), 68), 90);   // maximum
    // Second list header at 72 (40 + 16 + 16); its Flags at 84 mark it as the default list and the
    // default LONG follows at 88.
    EXPECT_EQ(Read<ULONG>(full.data(), 72), (ULONG)KSPROPERTY_MEMBER_VALUES);
    EXPECT_EQ(Read<ULONG>(full.data(), 84), (ULONG)KSPROPERTY_MEMBER_FLAG_DEFAULT);
    EXPECT_EQ(Read<LONG>(full.data(), 88), 20);
}

TEST_F(KsPropertyTest, DefaultValuesCarryOnlyTheDefaultList) {
    KSPROPERTY p = Prop(PROPSETID_Test, kPropValue, KSPROPERTY_TYPE_DEFAULTVALUES);
    UCHAR header[40];
    ULONG returned = 0;
    ASSERT_EQ(KsPropertyRequest(m_filter, &p, sizeof(p), header, sizeof(header), &returned), STATUS_SUCCESS);
    ULONG size = Read<ULONG>(header, 4);
    // 40 header + 16 list header + 4-byte default = 60, so only the default list is carried and
    // the range is left out.
    ASSERT_EQ(size, 40u + 16 + 4);
    EXPECT_EQ(Read<ULONG>(header, 32), 1u);
    std::vector<UCHAR> full(size);
    ASSERT_EQ(KsPropertyRequest(m_filter, &p, sizeof(p), full.data(), size, &returned), STATUS_SUCCESS);
    EXPECT_EQ(Read<ULONG>(full.data(), 40), (ULONG)KSPROPERTY_MEMBER_VALUES);
    EXPECT_EQ(Read<ULONG>(full.data(), 52), (ULONG)KSPROPERTY_MEMBER_FLAG_DEFAULT);
    EXPECT_EQ(Read<LONG>(full.data(), 56), 20);

    // A value description without a default list: the header alone, which
    // says so by its size and its count of lists.
    p.Id = kPropRangeOnly;
    // The header is requested at full size so the reply's own DescriptionSize and count show the
    // absence of a default list.
    ASSERT_EQ(KsPropertyRequest(m_filter, &p, sizeof(p), header, sizeof(header), &returned), STATUS_SUCCESS);
    EXPECT_EQ(returned, 40u);
    EXPECT_EQ(Read<ULONG>(header, 4), 40u);
    EXPECT_EQ(Read<ULONG>(header, 32), 0u);
    EXPECT_TRUE(IsEqualGUID(Read<GUID>(header, 8), KSPROPTYPESETID_General));

    // An item without a value description has no defaults to give.
    p.Id = kPropReadOnly;
    // The read-only item is refused for DEFAULTVALUES with STATUS_NOT_FOUND, not with an empty
    // header.
    EXPECT_EQ(KsPropertyRequest(m_filter, &p, sizeof(p), header, sizeof(header), &returned), STATUS_NOT_FOUND);
    // ...but basic support still tells its access.
    p.Flags = KSPROPERTY_TYPE_BASICSUPPORT;
    // The reply still keeps the 40-byte layout, with GET only in its access flags and no member
    // lists.
    ASSERT_EQ(KsPropertyRequest(m_filter, &p, sizeof(p), header, sizeof(header), &returned), STATUS_SUCCESS);
    EXPECT_EQ(Read<ULONG>(header, 0), (ULONG)(KSPROPERTY_TYPE_BASICSUPPORT | KSPROPERTY_TYPE_GET));
    EXPECT_EQ(Read<ULONG>(header, 4), 40u);
    EXPECT_EQ(Read<ULONG>(header, 32), 0u);
}

// ValueRequest begins with its KSPROPERTY, so the same struct is passed as both the property and
// the data buffer and the handler reads Value in place.
TEST_F(KsPropertyTest, GetAndSetReachTheHandlersWithOneBufferAsPropertyAndData) {
    // A KSPROPERTY followed by four 4-byte fields: 24 + 16 = 40 bytes, the 40 that the case table
    // uses as a full property and data length.
    ValueRequest request{};
    request.Property = Prop(PROPSETID_Test, kPropValue, KSPROPERTY_TYPE_SET);
    request.Value = 55;
    // SET passes no returned-length pointer, so the request must succeed without one.
    ASSERT_EQ(KsPropertyRequest(m_filter, &request, sizeof(request), &request, sizeof(request), nullptr),
              STATUS_SUCCESS);
    // Zeroed before the GET, so the 55 seen afterwards can only have come from the handler.
    request = {};
    request.Property = Prop(PROPSETID_Test, kPropValue, KSPROPERTY_TYPE_GET);
    ULONG returned = 0;
    ASSERT_EQ(KsPropertyRequest(m_filter, &request, sizeof(request), &request, sizeof(request), &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(returned, sizeof(ValueRequest));
    EXPECT_EQ(request.Value, 55);
    // The GET handler fills Capabilities as well; it is checked at 2 as written.
    EXPECT_EQ(request.Capabilities, 2u);
}

TEST_F(KsPropertyTest, RequestsOutsideTheItemsLimitsAreRefused) {
    // A set GUID the filter does not carry, used to reach the set-lookup failure.
    const GUID unknownSet = {0xDEAD, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    struct Case {
        const char* what;
        GUID set;
        ULONG id;
        ULONG flags;
        ULONG propertyLength;
        ULONG dataLength;
        NTSTATUS status;
        ULONG returned;
    } cases[] = {
        {"unknown set", unknownSet, 0, KSPROPERTY_TYPE_GET, 40, 40, STATUS_PROPSET_NOT_FOUND, 0},
        {"unknown id", PROPSETID_Test, 9, KSPROPERTY_TYPE_GET, 40, 40, STATUS_NOT_FOUND, 0},
        {"short property", PROPSETID_Test, kPropValue, KSPROPERTY_TYPE_GET, 24, 40, STATUS_INVALID_BUFFER_SIZE, 0},
        {"header too short", PROPSETID_Test, kPropValue, KSPROPERTY_TYPE_GET, 16, 40, STATUS_INVALID_BUFFER_SIZE, 0},
        {"size query", PROPSETID_Test, kPropValue, KSPROPERTY_TYPE_GET, 40, 0, STATUS_BUFFER_OVERFLOW, 40},
        {"short data", PROPSETID_Test, kPropValue, KSPROPERTY_TYPE_SET, 40, 39, STATUS_BUFFER_TOO_SMALL, 0},
        {"no set handler", PROPSETID_Test, kPropReadOnly, KSPROPERTY_TYPE_SET, 24, 4, STATUS_INVALID_DEVICE_REQUEST, 0},
        {"handler's own size", PROPSETID_Test, kPropSized, KSPROPERTY_TYPE_GET, 24, 0, STATUS_BUFFER_OVERFLOW, 12},
        {"description size", PROPSETID_Test, kPropValue, KSPROPERTY_TYPE_BASICSUPPORT, 24, 0, STATUS_BUFFER_OVERFLOW, 92},
        {"short description", PROPSETID_Test, kPropValue, KSPROPERTY_TYPE_BASICSUPPORT, 24, 39, STATUS_BUFFER_TOO_SMALL, 0},
        {"two verbs", PROPSETID_Test, kPropValue, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET, 40, 40, STATUS_NOT_SUPPORTED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ValueRequest request{};
        request.Property = Prop(c.set, c.id, c.flags);
        UCHAR data[64] = {};
        // Starts at 0xFFFF so every row proves the length was written, including the rows that
        // expect 0.
        ULONG returned = 0xFFFF;
        // A zero data length is passed with a null buffer, as a client's size query does.
        EXPECT_EQ(KsPropertyRequest(m_filter, &request, c.propertyLength, c.dataLength ? data : nullptr, c.dataLength,
                                    &returned),
                  c.status);
        EXPECT_EQ(returned, c.returned);
    }
}

TEST_F(KsPropertyTest, SetSupportListsEverySetOfTheFilter) {
    ULONG count = 0;
    // A null array with zero capacity asks only for the count.
    ASSERT_EQ(KsEnumeratePropertySets(m_filter, nullptr, 0, &count), STATUS_SUCCESS);
    ASSERT_EQ(count, 3u);
    GUID sets[3];
    ASSERT_EQ(KsEnumeratePropertySets(m_filter, sets, 3, &count), STATUS_SUCCESS);
    // Sets come back in the filter's order: pin, topology, then the test set.
    EXPECT_TRUE(IsEqualGUID(sets[0], KSPROPSETID_Pin));
    EXPECT_TRUE(IsEqualGUID(sets[1], KSPROPSETID_Topology));
    EXPECT_TRUE(IsEqualGUID(sets[2], PROPSETID_Test));

    // SETSUPPORT needs no data buffer; it answers whether the filter carries the set at all.
    KSPROPERTY p = Prop(PROPSETID_Test, 0, KSPROPERTY_TYPE_SETSUPPORT);
    EXPECT_EQ(KsPropertyRequest(m_filter, &p, sizeof(p), nullptr, 0, nullptr), STATUS_SUCCESS);
    p.Set = PROPSETID_VIDCAP_VIDEOPROCAMP;
    EXPECT_EQ(KsPropertyRequest(m_filter, &p, sizeof(p), nullptr, 0, nullptr), STATUS_PROPSET_NOT_FOUND);
}

// The descriptor the factory was made with has no data ranges; the filter's
// Create put them into its private copy.
TEST_F(KsPropertyTest, PinPropertiesComeFromTheFiltersCurrentDescriptor) {
    // KSP_PIN adds PinId after the property; zero-initialised, it asks about pin 0.
    KSP_PIN request{};
    request.Property = Prop(KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, KSPROPERTY_TYPE_GET);
    ULONG size = 0;
    ASSERT_EQ(KsPropertyRequest(m_filter, &request, sizeof(request), nullptr, 0, &size), STATUS_BUFFER_OVERFLOW);
    // A KSMULTIPLE_ITEM header (8 bytes: Size, Count) followed by two 296-byte data ranges.
    ASSERT_EQ(size, 8u + 2 * 296);
    std::vector<UCHAR> ranges(size);
    ASSERT_EQ(KsPropertyRequest(m_filter, &request, sizeof(request), ranges.data(), size, &size), STATUS_SUCCESS);
    EXPECT_EQ(Read<ULONG>(ranges.data(), 4), 2u);
    // The second range starts at 8 + 296 and must match TestRange(1) byte for byte.
    EXPECT_EQ(std::memcmp(ranges.data() + 8 + 296, &TestRange(1), 296), 0);

    KSPIN_CINSTANCES instances{};
    request.Property.Id = KSPROPERTY_PIN_CINSTANCES;
    ASSERT_EQ(KsPropertyRequest(m_filter, &request, sizeof(request), &instances, sizeof(instances), nullptr),
              STATUS_SUCCESS);
    // One instance is possible and none exists until CreatePin.
    EXPECT_EQ(instances.PossibleCount, 1u);
    EXPECT_EQ(instances.CurrentCount, 0u);
    ASSERT_EQ(CreatePin(), STATUS_SUCCESS);
    ASSERT_EQ(KsPropertyRequest(m_filter, &request, sizeof(request), &instances, sizeof(instances), nullptr),
              STATUS_SUCCESS);
    EXPECT_EQ(instances.CurrentCount, 1u);

    ULONG value = 0;
    request.Property.Id = KSPROPERTY_PIN_DATAFLOW;
    ASSERT_EQ(KsPropertyRequest(m_filter, &request, sizeof(request), &value, sizeof(value), nullptr), STATUS_SUCCESS);
    EXPECT_EQ(value, (ULONG)KSPIN_DATAFLOW_OUT);
    // A PinId the filter does not answer for is refused with STATUS_INVALID_PARAMETER, not with an
    // empty reply.
    request.PinId = 1;
    EXPECT_EQ(KsPropertyRequest(m_filter, &request, sizeof(request), &value, sizeof(value), nullptr),
              STATUS_INVALID_PARAMETER);
}

}  // namespace
}  // namespace kstest

namespace kstest {
namespace {

TEST_F(KsPropertyTest, TopologyCategoriesListTheFilterFactorysCategories) {
    KSPROPERTY p = Prop(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CATEGORIES, KSPROPERTY_TYPE_GET);
    ULONG needed = 0;
    // A zero-length size query returns the reply size: 8 + 2 × 16 = 40.
    ASSERT_EQ(KsPropertyRequest(m_filter, &p, sizeof(p), nullptr, 0, &needed), STATUS_BUFFER_OVERFLOW);
    ASSERT_EQ(needed, sizeof(KSMULTIPLE_ITEM) + 2 * sizeof(GUID));
    UCHAR reply[sizeof(KSMULTIPLE_ITEM) + 2 * sizeof(GUID)] = {};
    ULONG returned = 0;
    // One byte short with a real buffer is STATUS_BUFFER_TOO_SMALL, not the overflow a zero-length
    // query gets.
    EXPECT_EQ(KsPropertyRequest(m_filter, &p, sizeof(p), reply, needed - 1, &returned), STATUS_BUFFER_TOO_SMALL);
    ASSERT_EQ(KsPropertyRequest(m_filter, &p, sizeof(p), reply, needed, &returned), STATUS_SUCCESS);
    EXPECT_EQ(returned, needed);
    EXPECT_EQ(Read<ULONG>(reply, 4), 2u);
    // Categories appear in order: video at 8, then capture at 24.
    EXPECT_TRUE(IsEqualGUID(Read<GUID>(reply, 8), KSCATEGORY_VIDEO));
    EXPECT_TRUE(IsEqualGUID(Read<GUID>(reply, 24), KSCATEGORY_CAPTURE));
}

}  // namespace
}  // namespace kstest
