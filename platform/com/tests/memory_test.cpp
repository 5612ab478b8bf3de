// Task memory, BSTR layout, VARIANTs, GUID text and the in-memory stream,
// with the accounting seams: leak report and failure injection.
#include <objbase.h>
#include <platform/com/testing.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Every test here ends with nothing of its own alive.
class ComMemory : public ::testing::Test {
protected:
    // Any failure plan a test left behind is lifted first. The checkpoint, taken when the fixture
    // was built, must then find nothing the test allocated still alive.
    void TearDown() override {
        SvComClearFailures();
        EXPECT_EQ(m_checkpoint.LeakReport(), "");
    }
    SvComCheckpoint m_checkpoint;
};

TEST_F(ComMemory, BstrHasByteCountBeforeAndTerminatorAfterTheCharacters) {
    BSTR text = SysAllocString(u"hello");
    ASSERT_NE(text, nullptr);
    DWORD count;
    // The four bytes before the first character hold the byte length: "hello" is 5 UTF-16 units,
    // so 10, terminator not counted.
    std::memcpy(&count, reinterpret_cast<const BYTE*>(text) - 4, 4);
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(text[5], 0);
    EXPECT_EQ(SysStringLen(text), 5u);
    EXPECT_EQ(SysStringByteLen(text), 10u);
    SysFreeString(text);

    // Length-counted strings keep embedded zeros; a null source gives zeros.
    BSTR embedded = SysAllocStringLen(u"ab\0cd", 5);
    EXPECT_EQ(SysStringLen(embedded), 5u);
    // Index 3 is 'c' because the zero at index 2 is copied rather than ending the string.
    EXPECT_EQ(embedded[3], u'c');
    BSTR zeros = SysAllocStringLen(nullptr, 3);
    EXPECT_EQ(SysStringLen(zeros), 3u);
    // zeros[3] is the terminator placed after the three requested characters, so all four must be
    // zero.
    EXPECT_EQ(zeros[0] | zeros[1] | zeros[2] | zeros[3], 0);
    SysFreeString(embedded);
    SysFreeString(zeros);

    // A null source gives no string, and the length and free calls accept null.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST_F(ComMemory, LeakReportNamesEachLeakedBlockAndEmptiesOnceFreed) {
    // A checkpoint of its own, so the three allocations below are numbered first, first + 1 and
    // first + 2 in the order made.
    SvComCheckpoint checkpoint;
    void* block = CoTaskMemAlloc(24);
    BSTR text = SysAllocString(u"leaked");
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);

    const std::string report = checkpoint.LeakReport();
    const ULONGLONG first = checkpoint.Sequence();
    EXPECT_NE(report.find("task memory 24 bytes #" + std::to_string(first)), std::string::npos) << report;
    EXPECT_NE(report.find("BSTR 6 characters #" + std::to_string(first + 1) + " \"leaked\""), std::string::npos)
        << report;
    EXPECT_NE(report.find("stream #" + std::to_string(first + 2)), std::string::npos) << report;
    // Three blocks of any kind are alive since the checkpoint, and one of them is a string.
    EXPECT_EQ(checkpoint.LiveSince(), 3u);
    EXPECT_EQ(checkpoint.LiveSince(SvComAllocation::String), 1u);

    CoTaskMemFree(block);
    SysFreeString(text);
    stream->Release();
    EXPECT_EQ(checkpoint.LeakReport(), "");
}

TEST_F(ComMemory, FailurePlanFailsExactlyTheNthAllocation) {
    // With 2 and 1 the two allocations before it succeed, the third of any kind fails (the BSTR
    // counts as one), and the fourth succeeds again.
    SvComFailureScope plan({SvComAllocation::Any, 2, 1});  // the third fails
    void* first = CoTaskMemAlloc(8);
    BSTR second = SysAllocString(u"x");
    void* third = CoTaskMemAlloc(8);
    void* fourth = CoTaskMemAlloc(8);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(third, nullptr);
    EXPECT_NE(fourth, nullptr);
    EXPECT_EQ(SvComInjectedFailures(), 1u);
    CoTaskMemFree(first);
    SysFreeString(second);
    CoTaskMemFree(fourth);
}

TEST_F(ComMemory, FailuresReachEveryAllocatingCall) {
    SvComFailureScope plan({SvComAllocation::Any, 0, SV_COM_FAIL_ALWAYS});
    // The out pointers are preset to 1 to show that the failing calls clear them.
    LPOLESTR text = reinterpret_cast<LPOLESTR>(1);
    EXPECT_EQ(StringFromCLSID(IID_IUnknown, &text), E_OUTOFMEMORY);
    EXPECT_EQ(text, nullptr);
    IStream* stream = reinterpret_cast<IStream*>(1);
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), E_OUTOFMEMORY);
    EXPECT_EQ(stream, nullptr);

    VARIANT source, copy;
    VariantInit(&copy);
    source.vt = VT_BSTR;
    source.bstrVal = nullptr;
    // The always-failing plan is lifted so the source string can be made. The plan set next fails
    // only the next string allocation, which is the copy VariantCopy makes.
    SvComClearFailures();
    source.bstrVal = SysAllocString(u"value");
    SvComInjectFailures({SvComAllocation::String, 0, 1});
    EXPECT_EQ(VariantCopy(&copy, &source), E_OUTOFMEMORY);
    // A failed copy leaves the destination empty, not half filled.
    EXPECT_EQ(copy.vt, VT_EMPTY);
    EXPECT_EQ(VariantClear(&source), S_OK);
}

TEST_F(ComMemory, ReallocKeepsContentsAndReallocToZeroFrees) {
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(4));
    std::memcpy(block, "abcd", 4);
    {
        SvComFailureScope plan({SvComAllocation::TaskMemory, 0, 1});
        // The refused realloc leaves block as it was, so the realloc after the scope can still
        // grow it and keep "abcd".
        EXPECT_EQ(CoTaskMemRealloc(block, 64), nullptr);  // the old block stays valid
    }
    block = static_cast<BYTE*>(CoTaskMemRealloc(block, 4096));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block, "abcd", 4), 0);
    // A realloc to zero frees the block and answers null, so no task memory is alive afterwards.
    EXPECT_EQ(CoTaskMemRealloc(block, 0), nullptr);
    EXPECT_EQ(SvComLiveBlocks(SvComAllocation::TaskMemory), 0u);
    CoTaskMemFree(nullptr);
}

// A second free of the same block, and a BSTR passed as task memory, each abort with the matched
// message. The BSTR is then freed the right way.
TEST(ComMemoryDeathTest, FreeingWhatIsNotLiveTaskMemoryAborts) {
    void* block = CoTaskMemAlloc(8);
    CoTaskMemFree(block);
    EXPECT_DEATH(CoTaskMemFree(block), "not live task memory");
    BSTR text = SysAllocString(u"x");
    EXPECT_DEATH(CoTaskMemFree(text), "not live task memory");
    SysFreeString(text);
}

TEST_F(ComMemory, VariantClearFreesWhatTheVariantOwns) {
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(v.vt, VT_EMPTY);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"owned");
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
    // The copy owns a string of its own, so both variants can be cleared.
    EXPECT_NE(copy.bstrVal, v.bstrVal);
    EXPECT_EQ(std::u16string(copy.bstrVal), u"owned");
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);

    v.vt = VT_I4;
    v.lVal = 7;
    EXPECT_EQ(VariantClear(&v), S_OK);
    // A vt the clear does not recognise is refused with DISP_E_BADVARTYPE.
    v.vt = 0x0FFF;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

TEST_F(ComMemory, GuidTextRoundTripsAndRefusesMalformedText) {
    OLECHAR text[39];
    // 39 counts the 38 characters of the braced text plus the terminator; a 38-unit buffer is too
    // small and gives 0.
    EXPECT_EQ(StringFromGUID2(IID_IClassFactory, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{00000001-0000-0000-C000-000000000046}");
    EXPECT_EQ(StringFromGUID2(IID_IClassFactory, text, 38), 0);
    CLSID parsed{};
    // Lower-case hex parses, but text without braces is refused.
    EXPECT_EQ(CLSIDFromString(u"{00000001-0000-0000-c000-000000000046}", &parsed), S_OK);
    EXPECT_EQ(parsed, IID_IClassFactory);
    EXPECT_EQ(CLSIDFromString(u"00000001-0000-0000-C000-000000000046", &parsed), CO_E_CLASSSTRING);
    LPOLESTR allocated = nullptr;
    ASSERT_EQ(StringFromCLSID(IID_IUnknown, &allocated), S_OK);
    EXPECT_EQ(std::u16string(allocated), u"{00000000-0000-0000-C000-000000000046}");
    CoTaskMemFree(allocated);
}

TEST_F(ComMemory, StreamReadsWritesSeeksAndReportsItsSize) {
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, nullptr), E_POINTER);
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ULONG done = 0;
    ASSERT_EQ(stream->Write("abcdef", 6, &done), S_OK);
    EXPECT_EQ(done, 6u);

    LARGE_INTEGER move;
    ULARGE_INTEGER position;
    move.QuadPart = -4;
    // From the end of the six bytes, -4 lands on 2, so the read gets the last four.
    ASSERT_EQ(stream->Seek(move, STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 2u);
    char buffer[8] = {};
    ASSERT_EQ(stream->Read(buffer, 8, &done), S_OK);  // short read at the end still succeeds
    EXPECT_EQ(done, 4u);
    EXPECT_STREQ(buffer, "cdef");

    // Before the start is refused and the position stays; past the end a
    // write fills the gap with zeros.
    move.QuadPart = -1;
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_SET, &position), STG_E_INVALIDFUNCTION);
    move.QuadPart = 2;
    // The read left the position at 6; 2 more gives 8, past the end, and writing "z" there makes
    // the size 9 with zeros at 6 and 7.
    ASSERT_EQ(stream->Seek(move, STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 8u);
    ASSERT_EQ(stream->Write("z", 1, nullptr), S_OK);

    STATSTG stat;
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.type, (DWORD)STGTY_STREAM);
    EXPECT_EQ(stat.cbSize.QuadPart, 9u);
    move.QuadPart = 6;
    ASSERT_EQ(stream->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(stream->Read(buffer, 3, &done), S_OK);
    // memcmp rather than a string compare, because the first two bytes are zeros.
    EXPECT_EQ(std::memcmp(buffer, "\0\0z", 3), 0);

    IPersistStream* persist = nullptr;
    EXPECT_EQ(stream->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist)), E_NOINTERFACE);
    EXPECT_EQ(persist, nullptr);
    // This is the last reference: Release answers 0 and the stream is freed, which the fixture's
    // leak check confirms.
    EXPECT_EQ(stream->Release(), 0u);
}

}  // namespace
