// The extension objects against a recording stand-in filter: creation and
// aggregation rules, the exact requests each operation sends, and what each
// failure leaves in the outputs.
#include "ext_objects.h"

#include <gtest/gtest.h>

#include <platform/com/testing.h>

#include <ostream>
#include <string>

#include "fake_ks_filter.h"

namespace {

const LONG Untouched = -7;  // poison in every output before a call

// Holds an inner object the way its aggregating filter would.
struct InnerObject {
    // Object is the inner unknown. The holder takes one non-delegating reference, separate from
    // the outer's count, and releasing it in the destructor is what destroys the object.
    CUnknown* Object = NULL;
    explicit InnerObject(CUnknown* p) : Object(p)
    {
        if (Object) Object->NonDelegatingAddRef();
    }
    ~InnerObject()
    {
        if (Object) Object->NonDelegatingRelease();
    }
    // Queries through the non-delegating side. A returned interface counts its references on the
    // outer (the filter), so the caller releases it through that interface.
    template <class I>
    I* Query(REFIID riid)
    {
        void* pv = NULL;
        EXPECT_EQ(S_OK, Object->NonDelegatingQueryInterface(riid, &pv));
        return static_cast<I*>(pv);
    }
};

// One extension-object creator per row: its name for the test name, its creation function with the
// class-factory signature, and the one interface it answers.
struct CreatorCase {
    const char* Name;
    CUnknown*(WINAPI* Create)(LPUNKNOWN, HRESULT*);
    const GUID* Iid;
};
// gtest calls PrintTo to show a parameter in failure output.
void PrintTo(const CreatorCase& c, std::ostream* os) { *os << c.Name; }
const CreatorCase Creators[] = {
    {"ExtCameraControl", CreateExtCameraControl, &IID_IExtCameraControl},
    {"ExtCameraIO", CreateExtCameraIO, &IID_IExtCameraIO},
    {"ExtCameraInfo", CreateExtCameraInfo, &IID_IExtCameraInfo},
    {"ExtPhisicalIO", CreateExtPhisicalIO, &IID_IExtPhisicalIO},
};

class ExtCreator : public testing::TestWithParam<CreatorCase> {};

// Each creator refuses to exist without an aggregating outer: it returns null and puts
// VFW_E_NEED_OWNER in hr.
TEST_P(ExtCreator, RefusesANullOuter)
{
    HRESULT hr = S_OK;
    EXPECT_EQ(nullptr, GetParam().Create(NULL, &hr));
    EXPECT_EQ(VFW_E_NEED_OWNER, hr);
}

// For an outer that does not answer IKsControl, the creator hands back that query's own HRESULT
// unchanged and leaves the outer's count at its starting 1.
TEST_P(ExtCreator, ReturnsTheQueryResultOfAnOuterWithoutKsControl)
{
    FakeKsFilter filter;
    filter.AnswersKsControl = false;
    filter.NoKsControlResult = (HRESULT)0x80041234;
    HRESULT hr = S_OK;
    EXPECT_EQ(nullptr, GetParam().Create(&filter, &hr));
    EXPECT_EQ((HRESULT)0x80041234, hr);
    EXPECT_EQ(1, filter.Refs);
}

// Each object asks its outer for IKsControl once at creation and gives that reference back at
// once; afterwards it forwards QueryInterface, AddRef and Release to the outer.
TEST_P(ExtCreator, KeepsNoReferenceAndForwardsItsIUnknownToTheFilter)
{
    FakeKsFilter filter;
    HRESULT hr = E_FAIL;
    {
        InnerObject inner(GetParam().Create(&filter, &hr));
        ASSERT_NE(nullptr, inner.Object);
        EXPECT_EQ(S_OK, hr);
        // Exactly one IKsControl query happens during creation.
        EXPECT_EQ(1, filter.KsControlQueries);
        EXPECT_EQ(1, filter.Refs);  // the query's reference went back

        IUnknown* pInterface = inner.Query<IUnknown>(*GetParam().Iid);
        ASSERT_NE(nullptr, pInterface);
        EXPECT_EQ(2, filter.Refs);  // handed-out interfaces count on the filter
        IKsControl* pKs = NULL;
        EXPECT_EQ(S_OK, pInterface->QueryInterface(IID_IKsControl, (void**)&pKs));
        // A query through the inner's interface reaches the outer, so the IKsControl returned here
        // is the filter's own.
        EXPECT_EQ(static_cast<IKsControl*>(&filter), pKs);
        EXPECT_EQ(3, filter.Refs);
        pKs->Release();
        pInterface->Release();
        // Releasing both interfaces returns the filter to its own single reference.
        EXPECT_EQ(1, filter.Refs);

        // The inner unknown answers itself and nothing of another object.
        void* pv = &filter;
        // pv is preset to a non-null value. A null ppv must give E_POINTER, and the inner side
        // must not find IKsControl even though the outer answers it.
        EXPECT_EQ(E_POINTER, inner.Object->NonDelegatingQueryInterface(IID_IKsControl, NULL));
        EXPECT_EQ(E_NOINTERFACE, inner.Object->NonDelegatingQueryInterface(IID_IKsControl, &pv));
        const GUID* others[] = {&IID_IExtCameraControl, &IID_IExtCameraIO, &IID_IExtCameraInfo,
                                &IID_IExtPhisicalIO, &IID_IZuExtKTZ2CameraControl};
        // Every other extension interface, the KTZ2 one included, is unknown to this inner object.
        for (const GUID* other : others) {
            if (*other == *GetParam().Iid) continue;
            EXPECT_EQ(E_NOINTERFACE, inner.Object->NonDelegatingQueryInterface(*other, &pv));
        }
        // The inner IUnknown is an object of its own, not the filter.
        IUnknown* pInner = inner.Query<IUnknown>(IID_IUnknown);
        EXPECT_NE(static_cast<IUnknown*>(&filter), pInner);
        pInner->Release();
    }
    // Once the holder's destructor has run, the filter is back to 1, and no property request was
    // sent at any point.
    EXPECT_EQ(1, filter.Refs);
    EXPECT_TRUE(filter.Requests.empty());
}

// Each instance is named after its creator's Name.
INSTANTIATE_TEST_SUITE_P(Creators, ExtCreator, testing::ValuesIn(Creators),
                         [](const testing::TestParamInfo<CreatorCase>& info) {
                             return std::string(info.param.Name);
                         });

// ---------------------------------------------------------------------------
// A camera-control property as the class driver describes it: a stepped
// range list and a default list, and its current value.
struct DescribedProperty {
    // The defaults describe a range 0..255 with step 1, default 128 and capabilities 2, and a
    // current value of 100 with flags 2.
    LONG Step = 1, Min = 0, Max = 255, Default = 128;
    ULONG Caps = 2;
    LONG Value = 100;
    ULONG Flags = 2;
    // Any other value makes the first list a plain two-member range, without a step.
    ULONG FirstListFlags = KSPROPERTY_MEMBER_STEPPEDRANGES;
    bool DefaultList = true;
    // Without a default list, the default-value reply carries another values
    // list, or (as the class driver answers) the description header alone.
    bool HeaderAloneWithoutDefault = false;
    // A non-zero value overwrites the size at offset 4 of the description, which is what the size
    // probe sees.
    ULONG BasicSizeReported = 0;    // non-zero: the size the header claims
    ULONG DefaultSizeReported = 0;  // non-zero: the size the header claims
    ULONG DescriptionShortBy = 0;   // the second reply returns fewer bytes
    // Counted through Sent across every request: Set, Get and description alike.
    int FailRequest = 0;            // 1-based request that fails
    int Sent = 0;

    // Builds the reply for one verb: a 40-byte header whose offset 4 holds the total size and
    // offset 32 the number of lists, then each list as a 16-byte members header (flags, member
    // size, count 1, list flags) followed by its members. With a stepped range and a default list,
    // a basic-support reply is 40 + 32 + 20 = 92 bytes and a default-values reply is 40 + 20 = 60.
    std::vector<BYTE> Description(ULONG verb) const
    {
        std::vector<BYTE> d(40);
        ULONG lists = 0;
        auto list = [&](ULONG membersFlags, ULONG size, ULONG flags, std::vector<LONG> members) {
            ++lists;
            size_t at = d.size();
            d.resize(at + 16 + 4 * members.size());
            PutLong(d.data(), at, membersFlags);
            PutLong(d.data(), at + 4, size);
            PutLong(d.data(), at + 8, 1);
            PutLong(d.data(), at + 12, flags);
            for (size_t i = 0; i < members.size(); ++i) PutLong(d.data(), at + 16 + 4 * i, members[i]);
        };
        // The stepped range's members are the step, a reserved 0, the minimum and the maximum: 16
        // bytes.
        if (verb == KSPROPERTY_TYPE_BASICSUPPORT) {
            if (FirstListFlags == KSPROPERTY_MEMBER_STEPPEDRANGES)
                list(KSPROPERTY_MEMBER_STEPPEDRANGES, 16, 0, {Step, 0, Min, Max});
            else
                list(FirstListFlags, 8, 0, {Min, Max});
        }
        // When present, the default list appears in both verbs' replies; without it, a
        // default-values reply gets either an unflagged values list or nothing after the header.
        if (DefaultList) list(KSPROPERTY_MEMBER_VALUES, 4, KSPROPERTY_MEMBER_FLAG_DEFAULT, {Default});
        else if (verb == KSPROPERTY_TYPE_DEFAULTVALUES && !HeaderAloneWithoutDefault)
            list(KSPROPERTY_MEMBER_VALUES, 4, 0, {Default});  // a values list, not flagged default
        PutLong(d.data(), 4, (LONG)d.size());
        PutLong(d.data(), 32, (LONG)lists);
        return d;
    }

    HRESULT operator()(const KSPROPERTY& property, BYTE* data, ULONG length, ULONG* returned)
    {
        // The request whose number equals FailRequest fails with this code and writes nothing.
        if (++Sent == FailRequest) return (HRESULT)0x80070490;
        // A GET reply fills value, flags and capabilities after the 24-byte KSPROPERTY and reports
        // 40 bytes returned.
        if (property.Flags == KSPROPERTY_TYPE_GET) {
            PutLong(data, 24, Value);
            PutLong(data, 28, (LONG)Flags);
            PutLong(data, 32, (LONG)Caps);
            *returned = 40;
            return S_OK;
        }
        std::vector<BYTE> d = Description(property.Flags);
        ULONG reported = property.Flags == KSPROPERTY_TYPE_BASICSUPPORT ? BasicSizeReported
                                                                         : DefaultSizeReported;
        if (reported) PutLong(d.data(), 4, (LONG)reported);
        // A 40-byte buffer is the size probe: it gets the header alone, whose offset 4 tells the
        // caller how large a buffer to send next.
        if (length == 40) {
            std::memcpy(data, d.data(), 40);
            *returned = 40;
            return S_OK;
        }
        // The full reply is cut to the caller's buffer, and the returned count is shortened by
        // DescriptionShortBy; with 40 on a 92-byte reply, 52 bytes are reported.
        ULONG n = (ULONG)std::min<size_t>(length, d.size());
        std::memcpy(data, d.data(), n);
        *returned = n - DescriptionShortBy;
        return S_OK;
    }
};

// An IExtCameraControl inside a recording filter over one described property;
// every description buffer must be freed by the end.
struct ControlRig {
    SvComCheckpoint checkpoint;
    FakeKsFilter filter;
    HRESULT created = E_FAIL;
    InnerObject inner{CreateExtCameraControl(&filter, &created)};
    IExtCameraControl* control = inner.Query<IExtCameraControl>(IID_IExtCameraControl);
    DescribedProperty camera;
    LONG min = Untouched, max = Untouched, step = Untouched, def = Untouched, caps = Untouched;

    ControlRig()
    {
        filter.OnProperty = [this](const KSPROPERTY& p, BYTE* d, ULONG n, ULONG* r) {
            return camera(p, d, n, r);
        };
    }
    // Releases the queried interface, then checks that no task memory allocated since the
    // checkpoint is still live, so every description buffer GetRange took was freed.
    ~ControlRig()
    {
        control->Release();
        EXPECT_EQ(0u, checkpoint.LiveSince(SvComAllocation::TaskMemory));
    }
    // Writes into the rig's poisoned fields, so tests read exactly what GetRange wrote.
    HRESULT GetRange(LONG property) { return control->GetRange(property, &min, &max, &step, &def, &caps); }
};
struct ControlFixture : testing::Test, ControlRig {};

TEST_F(ControlFixture, GetRangeSendsFiveRequestsAndReadsRangeDefaultAndCapabilities)
{
    // With a stepped range and a default list, GetRange sends five requests and copies every field
    // from their replies.
    camera.Step = 2, camera.Min = -10, camera.Max = 300, camera.Default = 40, camera.Caps = 3;
    EXPECT_EQ(S_OK, GetRange(3));
    EXPECT_EQ(-10, min);
    EXPECT_EQ(300, max);
    EXPECT_EQ(2, step);
    EXPECT_EQ(40, def);
    EXPECT_EQ(3, caps);

    struct Expected {
        ULONG Flags, PropertyLength, DataLength;
    } expected[] = {{0x200, 24, 40}, {0x200, 24, 92}, {0x10000, 24, 40}, {0x10000, 24, 60}, {1, 40, 40}};
    ASSERT_EQ(5u, filter.Requests.size());
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const KsRequestRecord& r = filter.Requests[i];
        EXPECT_TRUE(r.Set == PROPSETID_ExtCameraControl);
        EXPECT_EQ(3u, r.Id);
        EXPECT_EQ(expected[i].Flags, r.Flags);
        EXPECT_EQ(expected[i].PropertyLength, r.PropertyLength);
        EXPECT_EQ(expected[i].DataLength, r.DataLength);
        // Only the GET puts the KSPROPERTY at the start of its 40-byte data buffer; the
        // description requests send the 24-byte property separately.
        EXPECT_EQ(i == 4, r.PropertyIsData);
    }
    // The GET carries value, value flags and capabilities 0.
    const BYTE* get = filter.Requests[4].DataSent.data();
    EXPECT_EQ(0, GetLong(get, 24));
    EXPECT_EQ(0, GetLong(get, 28));
    EXPECT_EQ(0, GetLong(get, 32));
}

// Which outputs a GetRange that stops early has written, in order.
struct RangeCase {
    const char* Name;
    void (*Arrange)(DescribedProperty&);
    HRESULT Result;
    int RequestsSent;
    bool Range, Default, Caps;
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.Name; }
// The range outputs are written once the basic-support description is read, the default once the
// default list is found, and the capabilities only after the GET; a refusal before that returns
// S_FALSE. A missing default list is no failure: the GET still runs, S_OK comes back and def stays
// untouched.
const RangeCase RangeCases[] = {
    {"SizeQueryRefused", [](DescribedProperty& c) { c.FailRequest = 1; }, S_FALSE, 1, false, false, false},
    {"DescriptionRefused", [](DescribedProperty& c) { c.FailRequest = 2; }, S_FALSE, 2, false, false, false},
    {"FirstListNotStepped", [](DescribedProperty& c) { c.FirstListFlags = KSPROPERTY_MEMBER_RANGES; },
     S_FALSE, 2, false, false, false},
    {"RangeDescriptionTooSmall", [](DescribedProperty& c) { c.BasicSizeReported = 71; }, S_FALSE, 1,
     false, false, false},
    {"RangeReplyShort", [](DescribedProperty& c) { c.DescriptionShortBy = 40; }, S_FALSE, 2, false,
     false, false},
    {"DefaultSizeQueryRefused", [](DescribedProperty& c) { c.FailRequest = 3; }, S_FALSE, 3, true,
     false, false},
    {"DefaultDescriptionRefused", [](DescribedProperty& c) { c.FailRequest = 4; }, S_FALSE, 4, true,
     false, false},
    {"DefaultDescriptionTooSmall", [](DescribedProperty& c) { c.DefaultSizeReported = 56; }, S_FALSE, 3,
     true, false, false},
    {"NoDefaultList", [](DescribedProperty& c) { c.DefaultList = false; }, S_OK, 5, true, false, true},
    {"DefaultReplyHeaderAlone",
     [](DescribedProperty& c) {
         // A default-values reply that ends at its header still yields S_OK, with the default
         // untouched.
         c.DefaultList = false;
         c.HeaderAloneWithoutDefault = true;
     },
     S_OK, 5, true, false, true},
    {"GetRefused", [](DescribedProperty& c) { c.FailRequest = 5; }, S_FALSE, 5, true, true, false},
};

class GetRangeStopsTest : public testing::TestWithParam<RangeCase> {};

TEST_P(GetRangeStopsTest, KeepsTheOutputsOfTheStepsNotReached)
{
    ControlRig f;
    // The values 1, 99, 5, 50 and 2 differ from each other and from the poison, so each output
    // shows whether its step was reached.
    f.camera.Step = 5, f.camera.Min = 1, f.camera.Max = 99, f.camera.Default = 50, f.camera.Caps = 2;
    GetParam().Arrange(f.camera);
    EXPECT_EQ(GetParam().Result, f.GetRange(1));
    EXPECT_EQ(GetParam().RequestsSent, (int)f.filter.Requests.size());
    EXPECT_EQ(GetParam().Range ? 1 : Untouched, f.min);
    EXPECT_EQ(GetParam().Range ? 99 : Untouched, f.max);
    EXPECT_EQ(GetParam().Range ? 5 : Untouched, f.step);
    EXPECT_EQ(GetParam().Default ? 50 : Untouched, f.def);
    EXPECT_EQ(GetParam().Caps ? 2 : Untouched, f.caps);
}

INSTANTIATE_TEST_SUITE_P(Cases, GetRangeStopsTest, testing::ValuesIn(RangeCases),
                         [](const testing::TestParamInfo<RangeCase>& info) {
                             return std::string(info.param.Name);
                         });

TEST_F(ControlFixture, GetRangeWithoutADescriptionBufferStopsThere)
{
    {
        // The first scope fails the first task-memory allocation, so only the size probe goes out
        // and min stays poisoned.
        SvComFailureScope noBuffer({SvComAllocation::TaskMemory, 0, 1});
        EXPECT_EQ(S_FALSE, GetRange(0));
    }
    EXPECT_EQ(1u, filter.Requests.size());
    EXPECT_EQ(Untouched, min);
    {
        // This scope fails the second allocation, the default description buffer. The requests
        // total 4 (1 from the first call plus 3), min reads the described 0, and def stays
        // poisoned.
        SvComFailureScope noSecondBuffer({SvComAllocation::TaskMemory, 1, 1});
        EXPECT_EQ(S_FALSE, GetRange(0));
    }
    EXPECT_EQ(4u, filter.Requests.size());
    EXPECT_EQ(0, min);
    EXPECT_EQ(Untouched, def);
}

TEST_F(ControlFixture, SetSendsOneRequestAndReturnsItsResult)
{
    // Set sends one SET request (flags 2) with value, flags and capabilities 0 in the 40-byte
    // property-as-data buffer, and passes the driver's failure code back unchanged, unlike Get.
    EXPECT_EQ(S_OK, control->Set(4, -33, 2));
    camera.FailRequest = 2;
    EXPECT_EQ((HRESULT)0x80070490, control->Set(2, 5, 1));
    ASSERT_EQ(2u, filter.Requests.size());
    const KsRequestRecord& r = filter.Requests[0];
    EXPECT_TRUE(r.Set == PROPSETID_ExtCameraControl);
    EXPECT_EQ(4u, r.Id);
    EXPECT_EQ(2u, r.Flags);
    EXPECT_EQ(40u, r.PropertyLength);
    EXPECT_EQ(40u, r.DataLength);
    EXPECT_TRUE(r.PropertyIsData);
    EXPECT_EQ(-33, GetLong(r.DataSent.data(), 24));
    EXPECT_EQ(2, GetLong(r.DataSent.data(), 28));
    EXPECT_EQ(0, GetLong(r.DataSent.data(), 32));
    // The second Set's flags, 1, travel at offset 28 even though that request was refused.
    EXPECT_EQ(1, GetLong(filter.Requests[1].DataSent.data(), 28));
}

TEST_F(ControlFixture, GetReadsValueAndFlagsOrLeavesThemOnARefusal)
{
    camera.Value = -12, camera.Flags = 1;
    LONG value = Untouched, flags = Untouched;
    EXPECT_EQ(S_OK, control->Get(0, &value, &flags));
    EXPECT_EQ(-12, value);
    EXPECT_EQ(1, flags);
    const KsRequestRecord& r = filter.Requests[0];
    EXPECT_EQ(1u, r.Flags);
    EXPECT_EQ(0u, r.Id);
    EXPECT_TRUE(r.PropertyIsData);
    EXPECT_EQ(40u, r.DataLength);

    camera.FailRequest = 2;
    value = flags = Untouched;
    // Get returns S_FALSE, not the driver's code, on a refusal and writes neither output.
    EXPECT_EQ(S_FALSE, control->Get(0, &value, &flags));
    EXPECT_EQ(Untouched, value);
    EXPECT_EQ(Untouched, flags);
}

// ---------------------------------------------------------------------------
// Camera information.

struct InfoFixture : testing::Test {
    FakeKsFilter filter;
    HRESULT created = E_FAIL;
    InnerObject inner{CreateExtCameraInfo(&filter, &created)};
    IExtCameraInfo* info = inner.Query<IExtCameraInfo>(IID_IExtCameraInfo);
    // When not S_OK, refusal is the code each test's handler returns instead of answering.
    HRESULT refusal = S_OK;

    ~InfoFixture() { info->Release(); }
};

TEST_F(InfoFixture, WordQueriesSendOneGetAndWriteOnlyOnSuccess)
{
    struct {
        HRESULT (STDMETHODCALLTYPE IExtCameraInfo::*Op)(ULONG*);
        ULONG Id;
    } ops[] = {{&IExtCameraInfo::GetVendorProductId, 0},
               {&IExtCameraInfo::GetRevision, 1},
               {&IExtCameraInfo::GetModelCode, 3}};
    // Each word query sends one 32-byte GET on its own id. The handler answers a base plus the id,
    // so a result shows which id was asked; a refusal's code comes back as is, and the output
    // keeps 0xDEAD.
    filter.OnProperty = [&](const KSPROPERTY& p, BYTE* d, ULONG, ULONG* r) {
        if (refusal != S_OK) return refusal;
        PutLong(d, 24, (LONG)(0x13300180 + p.Id));
        *r = 32;
        return S_OK;
    };
    for (auto& op : ops) {
        SCOPED_TRACE(op.Id);
        filter.Requests.clear();
        refusal = S_OK;
        ULONG out = 0xDEAD;
        EXPECT_EQ(S_OK, (info->*op.Op)(&out));
        EXPECT_EQ(0x13300180u + op.Id, out);
        ASSERT_EQ(1u, filter.Requests.size());
        const KsRequestRecord& r = filter.Requests[0];
        EXPECT_TRUE(r.Set == PROPSETID_ExtCameraInfo);
        EXPECT_EQ(op.Id, r.Id);
        EXPECT_EQ(1u, r.Flags);
        EXPECT_EQ(32u, r.PropertyLength);
        EXPECT_EQ(32u, r.DataLength);
        EXPECT_TRUE(r.PropertyIsData);
        EXPECT_EQ(0, GetLong(r.DataSent.data(), 24));

        refusal = (HRESULT)0x80070057;
        out = 0xDEAD;
        EXPECT_EQ((HRESULT)0x80070057, (info->*op.Op)(&out));
        EXPECT_EQ(0xDEADu, out);
    }
}

TEST_F(InfoFixture, SerialNumberStopsAtTheFirstZeroWithinSixteenUnits)
{
    std::u16string reply;
    // The serial reply is 16 UTF-16 units after the 24-byte property, 24 + 32 = 56 bytes. The text
    // stops at the first zero unit and keeps at most 15 characters, so 16 sevens come back as 15.
    filter.OnProperty = [&](const KSPROPERTY&, BYTE* d, ULONG n, ULONG* r) {
        if (refusal != S_OK) return refusal;
        // Copies no more than fits after the property in the caller's buffer.
        std::memcpy(d + 24, reply.data(), std::min<size_t>(reply.size() * 2, n - 24));
        *r = 56;
        return S_OK;
    };
    struct {
        std::u16string Reply, Expected;
    } cases[] = {{std::u16string(u"A1B2\0XYZ", 8), u"A1B2"},
                 {std::u16string(16, u'7'), std::u16string(15, u'7')},  // no terminator
                 {std::u16string(16, u'\0'), u""}};
    for (auto& c : cases) {
        reply = c.Reply;
        BSTR text = NULL;
        EXPECT_EQ(S_OK, info->GetSerialNumber(&text));
        ASSERT_NE(nullptr, text);
        EXPECT_EQ(c.Expected, std::u16string((const char16_t*)text));
        SysFreeString(text);
    }
    const KsRequestRecord& r = filter.Requests[0];
    EXPECT_EQ(2u, r.Id);
    EXPECT_EQ(1u, r.Flags);
    EXPECT_EQ(56u, r.PropertyLength);
    EXPECT_EQ(56u, r.DataLength);
    EXPECT_TRUE(r.PropertyIsData);

    {
        // A failed string allocation returns E_OUTOFMEMORY and sets the output to null.
        SvComFailureScope noString({SvComAllocation::String, 0, 1});
        // The preset pointer only marks the output: it is compared afterwards, never read as a
        // string.
        BSTR text = (BSTR)&reply;
        EXPECT_EQ(E_OUTOFMEMORY, info->GetSerialNumber(&text));
        EXPECT_EQ(nullptr, text);
    }

    // A refused request returns its own code and leaves the output pointer as it was.
    refusal = (HRESULT)0x80070490;
    BSTR text = (BSTR)&reply;
    EXPECT_EQ(refusal, info->GetSerialNumber(&text));
    EXPECT_EQ((BSTR)&reply, text);
}

TEST_F(InfoFixture, UserRegisterReadsOrWritesAndTakesTheReplysSecondWord)
{
    ULONG registers[16] = {};
    // The handler keeps 16 registers. A request carries the index at offset 24 and the value at
    // 28, and the reply's word at 28 is what a read returns; index 16 is refused, and the caller's
    // value stays 9.
    filter.OnProperty = [&](const KSPROPERTY& p, BYTE* d, ULONG, ULONG* r) {
        ULONG index = (ULONG)GetLong(d, 24);
        if (index > 15) return (HRESULT)0x80070057;
        if (p.Flags == KSPROPERTY_TYPE_SET) registers[index] = (ULONG)GetLong(d, 28);
        PutLong(d, 28, (LONG)registers[index]);
        *r = 32;
        return S_OK;
    };
    ULONG value = 0xCAFE;
    EXPECT_EQ(S_OK, info->AccessUserRegister(0, TRUE, &value));
    EXPECT_EQ(0xCAFEu, value);
    value = 1;
    EXPECT_EQ(S_OK, info->AccessUserRegister(0, FALSE, &value));
    EXPECT_EQ(0xCAFEu, value);
    value = 9;
    EXPECT_EQ((HRESULT)0x80070057, info->AccessUserRegister(16, FALSE, &value));
    EXPECT_EQ(9u, value);

    ASSERT_EQ(3u, filter.Requests.size());
    const KsRequestRecord& w = filter.Requests[0];
    // The user register uses id 4; a write is a SET (flags 2) carrying index 0 and the value.
    EXPECT_EQ(4u, w.Id);
    EXPECT_EQ(2u, w.Flags);
    EXPECT_EQ(32u, w.PropertyLength);
    EXPECT_EQ(32u, w.DataLength);
    EXPECT_TRUE(w.PropertyIsData);
    EXPECT_EQ(0, GetLong(w.DataSent.data(), 24));
    EXPECT_EQ(0xCAFE, GetLong(w.DataSent.data(), 28));
    const KsRequestRecord& rd = filter.Requests[1];
    EXPECT_EQ(1u, rd.Flags);
    EXPECT_EQ(1, GetLong(rd.DataSent.data(), 28));  // the value passed in travels too
}

// ---------------------------------------------------------------------------

TEST(InertObjects, SucceedAndSendNothing)
{
    // The IO and physical-IO objects return S_OK from every reserved method without sending a
    // request, and keep no reference on the filter once released.
    FakeKsFilter filter;
    filter.OnProperty = [](const KSPROPERTY&, BYTE*, ULONG, ULONG*) { return S_OK; };
    HRESULT hr = E_FAIL;
    {
        InnerObject io(CreateExtCameraIO(&filter, &hr));
        IExtCameraIO* pIO = io.Query<IExtCameraIO>(IID_IExtCameraIO);
        EXPECT_EQ(S_OK, pIO->Reserved1(1, 2, 3, 4));
        EXPECT_EQ(S_OK, pIO->Reserved2(-1, 0, 0, 7));
        pIO->Release();

        InnerObject phys(CreateExtPhisicalIO(&filter, &hr));
        IExtPhisicalIO* pPhys = phys.Query<IExtPhisicalIO>(IID_IExtPhisicalIO);
        EXPECT_EQ(S_OK, pPhys->Reserved1(1, 2, 3, 4));
        EXPECT_EQ(S_OK, pPhys->Reserved2(1, 2, 3, 4));
        EXPECT_EQ(S_OK, pPhys->Reserved3(1, 2, 3, 4));
        EXPECT_EQ(S_OK, pPhys->Reserved4(5, 6));
        pPhys->Release();
    }
    EXPECT_TRUE(filter.Requests.empty());
    EXPECT_EQ(1, filter.Refs);
}

}  // namespace
