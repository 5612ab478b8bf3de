// The filter's effect settings: IIPEffect, the per-user profile's times and
// the persistence part's stream reader.

#include <gtest/gtest.h>

#include <winbase.h>

#include <platform/path.h>
#include <platform/profile/testing.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <string.h>

#include <svtest/held.h>
#include <svtest/machine.h>

#include "SorvineDec.h"

// IIPEffect as a client compiled elsewhere declares it: only the slot
// positions tie it to the filter. Outside the anonymous namespace: a type
// that nothing in this file implements would otherwise let the compiler
// assume that no object of it exists.
struct EffectBySlot {
    // The three IUnknown slots come first, then the getter before the setter. RoundTripBySlot
    // reaches the filter only through these positions, so reordering them here would call a
    // different method of the filter.
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetEffectSettings(int*, double*, double*) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetEffectSettings(int, double, double) = 0;
};

// Sets, reads back and releases through the slots alone, as such a client
// does: the object is no EffectBySlot to the type checker, only to COM.
__attribute__((no_sanitize("vptr"))) HRESULT RoundTripBySlot(void* pv, int id, double start, double length,
                                                              int* pId, double* pStart, double* pLength) {
    // The pointer came from NonDelegatingQueryInterface and really points at the filter's own
    // class. The vptr sanitizer is switched off for this function because that dynamic type is not
    // EffectBySlot.
    EffectBySlot* pEffect = static_cast<EffectBySlot*>(pv);
    HRESULT hr = pEffect->SetEffectSettings(id, start, length);
    // The getter runs only when the setter succeeded, so the result is the first failing HRESULT
    // and the out-parameters are left alone after a failed set.
    if (SUCCEEDED(hr)) hr = pEffect->GetEffectSettings(pId, pStart, pLength);
    // Releases the reference that the successful QueryInterface handed over, on both the success
    // and the failure path.
    pEffect->Release();
    return hr;
}

namespace {

// Holds a filter by its own unknown.
using Filter = HeldFilter<CSorvineDec>;

// Every field starts at -7, so any field a getter did not write still reads -7, which the
// null-pointer test checks.
struct Settings {
    int id = -7;
    double start = -7.0;
    double length = -7.0;
};

// A failed call is a non-fatal expectation, so the loops that use Read keep running and report
// every case.
Settings Read(IIPEffect* pEffect) {
    Settings s;
    EXPECT_EQ(pEffect->GetEffectSettings(&s.id, &s.start, &s.length), S_OK);
    return s;
}

class EffectSettings : public PrivateRoot {};

TEST_F(EffectSettings, NewFilterTakesItsTimesFromTheProfileAndNeverWritesIt) {
    struct Case {
        const char* name;
        const char16_t* start;   // null: no key
        const char16_t* length;  // null: no key
        double wantStart;
        double wantLength;
    } const cases[] = {
        {"no keys", nullptr, nullptr, 2.0, 5.0},
        {"both keys", u"0.5", u"12.25", 0.5, 12.25},
        {"one key", nullptr, u"7", 2.0, 7.0},
        {"negative", u"-3.5", u"1e1", -3.5, 10.0},
        // The C runtime's reading: the point is the only decimal separator,
        // text that is not a number is 0, and units are 100 ns.
        {"not numbers", u"abc", u"1,5", 0.0, 1.0},
        {"empty", u"", u"0.00000019", 0.0, 0.0000001},
    };
    std::string linuxProfile;
    // The profile is named by a Windows path, which is mapped to one that std::filesystem can
    // remove and stat.
    ASSERT_TRUE(SvMapWindowsPath(std::u16string_view(SvUserProfileFile()), &linuxProfile));
    const std::filesystem::path profile = linuxProfile;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the file first keeps keys from the previous case out of this one. Removing a
        // missing file returns false rather than throwing.
        std::filesystem::remove(profile);
        if (c.start != nullptr) {
            ASSERT_TRUE(WritePrivateProfileStringW(u"Quartz", u"EffectStart", c.start, SvUserProfileFile()));
        }
        if (c.length != nullptr) {
            ASSERT_TRUE(WritePrivateProfileStringW(u"Quartz", u"EffectLength", c.length, SvUserProfileFile()));
        }
        // In the no-keys case nothing recreates the file, so existed is false and only its absence
        // is compared afterwards.
        const bool existed = std::filesystem::exists(profile);
        const auto written = existed ? std::filesystem::last_write_time(profile) : std::filesystem::file_time_type();

        Filter filter;
        const Settings s = Read(filter);
        EXPECT_EQ(s.id, 1010);
        // The value 0.00000019 s is 1.9 units of 100 ns, which comes back as one unit, 0.0000001,
        // because it is truncated and not rounded.
        EXPECT_DOUBLE_EQ(s.start, c.wantStart);
        EXPECT_DOUBLE_EQ(s.length, c.wantLength);

        // A file that appeared or was touched here would mean that constructing the filter wrote
        // to the profile.
        EXPECT_EQ(std::filesystem::exists(profile), existed);
        if (existed) {
            EXPECT_EQ(std::filesystem::last_write_time(profile), written);
        }
    }
}

TEST_F(EffectSettings, SetStoresWithoutRangeTestInHundredNanosecondStepsAndMarksDirty) {
    Filter filter;
    // IPersistStream is reached by a cast through the CPersistStream base, because QueryInterface
    // on the filter refuses it (see the slot-order test).
    IPersistStream* pPersist = static_cast<CPersistStream*>(filter);
    EXPECT_EQ(pPersist->IsDirty(), S_FALSE);

    struct Case {
        int id;
        double start, length;
        double wantStart, wantLength;
    } const cases[] = {
        {1003, 1.23456789, -1.0, 1.2345678, -1.0},
        {5, -1.23456789, 0.00000009, -1.2345678, 0.0},  // toward zero, either sign
        {1011, 0.0, 922337203685.0, 0.0, 922337203685.0},
        // Beyond 64-bit units: the nearest end; not a number: 0.
        {1002, 1e300, -1e300, 9223372036854775807.0 / 1e7, -9223372036854775808.0 / 1e7},
        {1004, std::numeric_limits<double>::quiet_NaN(), 3.0, 0.0, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The ids in the table are distinct, so the trace names the failing case, and each set
        // replaces all three values.
        EXPECT_EQ(filter->SetEffectSettings(c.id, c.start, c.length), S_OK);
        const Settings s = Read(filter);
        EXPECT_EQ(s.id, c.id);
        EXPECT_DOUBLE_EQ(s.start, c.wantStart);
        EXPECT_DOUBLE_EQ(s.length, c.wantLength);
    }
    // The filter was clean before the first set, and no save happens in between, so the dirty flag
    // set by the loop must still be on.
    EXPECT_EQ(pPersist->IsDirty(), S_OK);
}

// The three out-pointers are passed as null one at a time. Each call answers E_POINTER and leaves
// the other two at -7, so every pointer is checked before any value is written. The final read
// shows the stored settings did not change.
TEST_F(EffectSettings, GetWithANullPointerAnswersEPointerAndWritesNothing) {
    Filter filter;
    ASSERT_EQ(filter->SetEffectSettings(1004, 3.0, 4.0), S_OK);
    for (int missing = 0; missing < 3; ++missing) {
        SCOPED_TRACE(missing);
        Settings s;
        EXPECT_EQ(filter->GetEffectSettings(missing == 0 ? nullptr : &s.id, missing == 1 ? nullptr : &s.start,
                                            missing == 2 ? nullptr : &s.length),
                  E_POINTER);
        EXPECT_EQ(s.id, -7);
        EXPECT_EQ(s.start, -7.0);
        EXPECT_EQ(s.length, -7.0);
    }
    const Settings s = Read(filter);
    EXPECT_EQ(s.id, 1004);
    EXPECT_EQ(s.start, 3.0);
    EXPECT_EQ(s.length, 4.0);
}

// The settings are set and read through slot positions alone, on the pointer the non-delegating
// query returns.
TEST_F(EffectSettings, FilterAnswersIIPEffectInItsSlotOrderButNotIPersistStream) {
    Filter filter;
    void* pv = nullptr;
    ASSERT_EQ(filter->NonDelegatingQueryInterface(IID_IIPEffect, &pv), S_OK);
    int id = 0;
    double start = 0, length = 0;
    EXPECT_EQ(RoundTripBySlot(pv, 1008, 0.25, 0.5, &id, &start, &length), S_OK);
    EXPECT_EQ(id, 1008);
    EXPECT_EQ(start, 0.25);
    EXPECT_EQ(length, 0.5);

    // A non-null pointer goes in, so the check below shows that E_NOINTERFACE also clears the
    // out-parameter.
    pv = &pv;
    EXPECT_EQ(filter->NonDelegatingQueryInterface(IID_IPersistStream, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
}

// The writer alternates between (1002, 1.0, 1.0) and (1003, 2.0, 2.0). The reader derives the
// expected times from the id it got, so any read that pairs one set's id with another set's times
// is counted as torn. The three values must therefore be written and read as one unit.
TEST_F(EffectSettings, EachCallSeesTheThreeValuesOfOneSet) {
    Filter filter;
    // This set runs before the writer starts, so early reads do not see the defaults. Those would
    // count as torn: id 1010 expects 1.0, but the default start is 2.0.
    ASSERT_EQ(filter->SetEffectSettings(1002, 1.0, 1.0), S_OK);
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            // Odd i writes id 1003 with times of 2.0, and even i writes id 1002 with times of 1.0.
            const double t = (i & 1) ? 2.0 : 1.0;
            filter->SetEffectSettings((i & 1) ? 1003 : 1002, t, t);
        }
    });
    int torn = 0;
    for (int i = 0; i < 20000; ++i) {
        const Settings s = Read(filter);
        const double want = s.id == 1003 ? 2.0 : 1.0;
        if (s.start != want || s.length != want) ++torn;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
}

// A stream that hands out its bytes and fails one chosen read (1-based;
// 0: none fails), counting the reads it was asked for.
class ScriptedStream : public IStream {
public:
    // failingRead counts from 1, and 0 means no read fails.
    ScriptedStream(std::vector<BYTE> bytes, int failingRead) : m_bytes(std::move(bytes)), m_failingRead(failingRead) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IStream)) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are fixed because the stream lives on the test's stack and reference counting
    // plays no part in its lifetime.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // Every call is counted, including the failing one, which returns E_ACCESSDENIED without
    // moving the position or touching pcbRead. Other calls copy what is left, up to cb, and still
    // return S_OK. A short read therefore shows only in *pcbRead. For example, with 12 bytes the
    // third read asks for 8 and gets 4.
    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        ++reads;
        if (reads == m_failingRead) return E_ACCESSDENIED;
        // m_pos never passes the end of the buffer, so the subtraction cannot wrap.
        const ULONG n = (ULONG)std::min<size_t>(cb, m_bytes.size() - m_pos);
        memcpy(pv, m_bytes.data() + m_pos, n);
        m_pos += n;
        if (pcbRead != nullptr) *pcbRead = n;
        return S_OK;
    }
    STDMETHODIMP Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP Commit(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

    // Public so that the test can compare how many reads the loader asked for.
    int reads = 0;

private:
    std::vector<BYTE> m_bytes;
    size_t m_pos = 0;
    int m_failingRead;
};

// The version, then effect id 1006, start 1.5 s and length 2.5 s in units,
// little-endian; cut to `size` bytes.
std::vector<BYTE> SavedSettings(size_t size) {
    // The layout is a 4-byte version, a 4-byte id and two 8-byte times, 24 bytes in all. A smaller
    // size drops fields from the end.
    const BYTE full[24] = {
        0x01, 0x00, 0x00, 0x00,                          // version
        0xEE, 0x03, 0x00, 0x00,                          // 1006
        0xC0, 0xE1, 0xE4, 0x00, 0x00, 0x00, 0x00, 0x00,  // 15000000
        0x40, 0x78, 0x7D, 0x01, 0x00, 0x00, 0x00, 0x00,  // 25000000
    };
    // size must not exceed 24, or the copy reads past the table.
    return std::vector<BYTE>(full, full + size);
}

// Load reads the version, the id, the start and the length with one Read each, in that order. It
// stops at the first failure and returns that failure's HRESULT. Fields read before the failure
// are kept: a failed start read leaves id 1006 with the default times 2.0 and 5.0. A read that
// returns fewer bytes than requested gives STG_E_READFAULT, and that field is not applied.
TEST_F(EffectSettings, StreamReaderStopsAtTheFirstFailedRead) {
    struct Case {
        const char* name;
        size_t size;
        int failingRead;  // the version is read 1
        HRESULT want;
        int reads;
        int id;
        double start, length;
    } const cases[] = {
        {"all read", 24, 0, S_OK, 4, 1006, 1.5, 2.5},
        {"version fails", 24, 1, E_ACCESSDENIED, 1, 1010, 2.0, 5.0},
        {"id fails", 24, 2, E_ACCESSDENIED, 2, 1010, 2.0, 5.0},
        {"start fails", 24, 3, E_ACCESSDENIED, 3, 1006, 2.0, 5.0},
        {"length fails", 24, 4, E_ACCESSDENIED, 4, 1006, 1.5, 5.0},
        // A value read in part is no value.
        {"start cut short", 12, 0, STG_E_READFAULT, 3, 1006, 2.0, 5.0},
        {"length cut short", 23, 0, STG_E_READFAULT, 4, 1006, 1.5, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh filter for each case, so every case starts from the default settings.
        Filter filter;
        IPersistStream* pPersist = static_cast<CPersistStream*>(filter);
        ScriptedStream stream(SavedSettings(c.size), c.failingRead);
        EXPECT_EQ(pPersist->Load(&stream), c.want);
        // The read count shows that no Read is attempted after the one that failed.
        EXPECT_EQ(stream.reads, c.reads);
        const Settings s = Read(filter);
        EXPECT_EQ(s.id, c.id);
        EXPECT_DOUBLE_EQ(s.start, c.start);
        EXPECT_DOUBLE_EQ(s.length, c.length);
    }
}

}  // namespace
