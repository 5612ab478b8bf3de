// Processor identification and the choice of a build, on played processors.
#include <imaging/imaging.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_cpu.h"
#include "src/internal/dispatch.h"
#include "src/internal/processor.h"

using imaging_test::FakeCpu;

namespace {

// Leaf-1 ecx / edx bits.
constexpr uint32_t kSse3 = 1u << 0, kPclmul = 1u << 1, kSsse3 = 1u << 9, kSse41 = 1u << 19, kSse42 = 1u << 20,
                   kMovbe = 1u << 22, kAes = 1u << 25, kOsxsave = 1u << 27, kAvx = 1u << 28;
// Leaf-1 edx bits; together they are the base set, and with no ecx bits they alone give the
// feature mask 0x7 (see the family-6 case further down).
constexpr uint32_t kMmx = 1u << 23, kSse = 1u << 25, kSse2 = 1u << 26;
constexpr uint32_t kBaseEdx = kMmx | kSse | kSse2;

// One played processor and what InitProcessorDispatch must leave behind for it. The vendor, ecx
// and xcr0 fields are inputs, with edx always kBaseEdx. The code, status, enabled and lowPower
// fields are the expected return and the expected values of ProcessorCode, EnabledFeatureMask and
// LowPowerCoreFlag.
struct Row {
    const char* name;
    const char* vendor;
    uint32_t ecx;
    uint64_t xcr0;
    int32_t code;
    LibStatus status;
    uint64_t enabled;
    int32_t lowPower;
};

// Prints a row by its name, so that the test's name stays the same from build to build.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }


// Rows run from the highest code down. AVX state needs OSXSAVE, AVX and xcr0 bits 0x2 and 0x4, so
// xcr0 0x3, or AVX without OSXSAVE, drops the choice from 5 to 4. A foreign vendor keeps the code
// its features earn, and only the status changes.
const Row kRows[] = {
    {"AvxWithOsSupport", "GenuineIntel", kSse3 | kSsse3 | kSse41 | kSse42 | kOsxsave | kAvx | kAes, 0x7, 5, 0,
     0x7DF & 0xFDF, 0},
    {"AvxWithoutOsState", "GenuineIntel", kSse3 | kSsse3 | kSse41 | kOsxsave | kAvx, 0x3, 4, 0, 0x15F & 0xCDF, 0},
    {"AvxWithoutOsxsave", "GenuineIntel", kSse3 | kSsse3 | kSse41 | kAvx, 0x7, 4, 0, 0x15F & 0xCDF, 0},
    {"Ssse3WithMovbe", "GenuineIntel", kSse3 | kSsse3 | kMovbe, 0x7, 3, 0, 0x3F, 1},
    {"Ssse3", "GenuineIntel", kSse3 | kSsse3 | kPclmul, 0x7, 2, 0, 0x1F, 0},
    {"Sse3", "GenuineIntel", kSse3, 0x7, 1, 0, 0xF, 0},
    {"NoSse3", "GenuineIntel", 0, 0x7, 0, StatusCpuNotSupported, 0x7, 0},
    {"ForeignVendorKeepsItsCode", "AuthenticAMD", kSse3 | kSsse3 | kSse41, 0x7, 4, StatusForeignCpuVendor, 0x5F, 0},
    {"ForeignVendorWithoutSse3", "OtherVendor!", 0, 0x7, 0, StatusForeignCpuVendor, 0x7, 0},
};

// A parameterized fixture with no state of its own; each run takes one Row.
class ProcessorRows : public ::testing::TestWithParam<Row> {};

TEST_P(ProcessorRows, ChooseCodeMaskAndWarning) {
    const Row& row = GetParam();
    // The played processor answers the library's identification queries; each row builds its own.
    FakeCpu cpu(row.vendor);
    cpu.SetFeatures(row.ecx, kBaseEdx);
    cpu.SetXcr0(row.xcr0);
    EXPECT_EQ(InitProcessorDispatch(), row.status);
    EXPECT_EQ(ProcessorCode.load(), row.code);
    // The atomic and the accessor must agree, since builds are picked through
    // CurrentProcessorCode.
    EXPECT_EQ(CurrentProcessorCode(), row.code);
    EXPECT_EQ(EnabledFeatureMask.load(), row.enabled);
    EXPECT_EQ(LowPowerCoreFlag.load(), row.lowPower);
    // Every call recomputes the same choice.
    EXPECT_EQ(InitProcessorDispatch(), row.status);
    // A second call must not start from the first call's choice, so the code is compared again.
    EXPECT_EQ(CurrentProcessorCode(), row.code);
}

// Test names come from Row::name, so each name must stay a valid identifier.
INSTANTIATE_TEST_SUITE_P(Processors, ProcessorRows, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// After a reset, the state matches a processor with only the base edx bits: code 0, which the
// dispatch table sends to build A.
TEST(ProcessorDispatch, StateAtLoadRunsBuildA) {
    imaging::ResetProcessorState();
    EXPECT_EQ(CurrentProcessorCode(), 0);
    EXPECT_EQ(EnabledFeatureMask.load(), 7u);
    EXPECT_EQ(LowPowerCoreFlag.load(), 0);
}

TEST(ProcessorDispatch, WithoutIdentificationFallsBackToGeneric) {
    FakeCpu cpu("GenuineIntel", 0xD, /*present=*/false);
    (void)SelectProcessorCode(0);
    ProcessorCode.store(4);  // an earlier choice must not survive
    // The generic build is chosen (36), and a processor that cannot say who
    // made it is not "GenuineIntel", so the vendor warning is what returns.
    EXPECT_EQ(InitProcessorDispatch(), StatusForeignCpuVendor);
    EXPECT_EQ(CurrentProcessorCode(), 0);
    EXPECT_EQ(EnabledFeatureMask.load(), 7u);
    uint64_t mask = 0;
    // With identification absent, the call fails as unsupported before it looks at its arguments.
    EXPECT_EQ(GetProcessorFeatures(&mask, nullptr), StatusCpuNotSupported);
    EXPECT_EQ(GetProcessorFeatures(nullptr, nullptr), StatusCpuNotSupported);  // checked before the pointer
}

// Each bit is tested alone with nothing else set, so the mask must equal exactly one feature bit.
// OSXSAVE alone adds none, because it only gates the AVX state check.
TEST(ProcessorFeatures, EachRegisterBitSetsItsMaskBit) {
    struct Case {
        uint32_t ecx, edx;
        uint64_t bit;
    };
    const Case cases[] = {
        {0, kMmx, FeatureMmx},       {0, kSse, FeatureSse},       {0, kSse2, FeatureSse2},
        {kSse3, 0, FeatureSse3},     {kSsse3, 0, FeatureSsse3},   {kMovbe, 0, FeatureMovbe},
        {kSse41, 0, FeatureSse41},   {kSse42, 0, FeatureSse42},   {kAvx, 0, FeatureAvx},
        {kAes, 0, FeatureAes},       {kPclmul, 0, FeaturePclmulqdq}, {kOsxsave, 0, 0},
    };
    for (const Case& c : cases) {
        FakeCpu cpu;
        cpu.SetFeatures(c.ecx, c.edx);
        uint64_t mask = 0;
        ASSERT_EQ(GetProcessorFeatures(&mask, nullptr), StatusOk);
        EXPECT_EQ(mask, c.bit) << "ecx " << std::hex << c.ecx << " edx " << c.edx;
    }
}

// Bit 0x1 of xcr0 plays no part: 0x6 and 0x7 both enable AVX state, while 0x2 or 0x4 alone does
// not.
TEST(ProcessorFeatures, AvxStateNeedsOsxsaveAvxAndBothXcr0Bits) {
    struct Case {
        uint32_t ecx;
        uint64_t xcr0;
        int32_t enabled;
    };
    const Case cases[] = {
        {kOsxsave | kAvx, 0x6, 1}, {kOsxsave | kAvx, 0x7, 1}, {kOsxsave | kAvx, 0x2, 0},
        {kOsxsave | kAvx, 0x4, 0}, {kAvx, 0x7, 0},            {kOsxsave, 0x7, 0},
    };
    for (const Case& c : cases) {
        FakeCpu cpu;
        cpu.SetFeatures(c.ecx, kBaseEdx);
        cpu.SetXcr0(c.xcr0);
        EXPECT_EQ(AvxStateEnabled(), c.enabled) << std::hex << c.ecx << " xcr0 " << c.xcr0;
        // With OSXSAVE clear, xcr0 must not be read at all, not merely ignored.
        if ((c.ecx & kOsxsave) == 0) {
            EXPECT_EQ(cpu.xcr0Reads(), 0) << "xgetbv faults without OSXSAVE";
        }
        uint64_t mask = 0;
        ASSERT_EQ(GetProcessorFeatures(&mask, nullptr), StatusOk);
        // The mask bit FeatureAvxState must follow AvxStateEnabled in every case.
        EXPECT_EQ((mask & FeatureAvxState) != 0, c.enabled == 1);
    }
}

TEST(ProcessorFeatures, FamilyBReadsLeaf20000001) {
    {
        FakeCpu cpu;
        // The family field is bits 8 to 11 of leaf-1 eax, so 0xB10 gives 0xB.
        cpu.SetFeatures(0, kBaseEdx, 0x00000B10);  // family field 0xB
        cpu.Set(0x20000001, 0, {0, 0, 0, 1u << 1});
        uint64_t mask = 0;
        ASSERT_EQ(GetProcessorFeatures(&mask, nullptr), StatusOk);
        EXPECT_EQ(mask, 0x7u | FeatureFamilyB);
    }
    {
        FakeCpu cpu;
        // The extra leaf is planted but must be ignored, so only the base mask 0x7 comes back.
        cpu.SetFeatures(0, kBaseEdx, 0x00000610);  // family 6: the leaf is not asked
        cpu.Set(0x20000001, 0, {0, 0, 0, 1u << 1});
        uint64_t mask = 0;
        ASSERT_EQ(GetProcessorFeatures(&mask, nullptr), StatusOk);
        EXPECT_EQ(mask, 0x7u);
    }
}

TEST(ProcessorFeatures, MaskIsComputedOnceAndServedFromCache) {
    FakeCpu cpu;
    cpu.SetFeatures(kSse3 | kSsse3, kBaseEdx);
    uint64_t first = 0;
    ASSERT_EQ(GetProcessorFeatures(&first, nullptr), StatusOk);
    // The query count after the first call; a cached second call must not raise it.
    const int queries = cpu.queries();
    cpu.SetFeatures(0, 0);  // a changed answer is not asked for again
    uint64_t second = 0;
    ASSERT_EQ(GetProcessorFeatures(&second, nullptr), StatusOk);
    EXPECT_EQ(cpu.queries(), queries);
    EXPECT_EQ(second, first);
    EXPECT_EQ(InitProcessorDispatch(), StatusOk);
    // Dispatch also works from the cached mask, so it still sees SSSE3 and picks code 2, although
    // ecx now reads 0.
    EXPECT_EQ(CurrentProcessorCode(), 2);
}

TEST(ProcessorFeatures, InfoHoldsLeafOneOrTheRequestedLeaf) {
    FakeCpu cpu;
    cpu.SetFeatures(kSse3, kBaseEdx, 0x1234);
    cpu.Set(7, 0, {0x70, 0x71, 0x72, 0x73});
    cpu.Set(4, 2, {0x42, 0x43, 0x44, 0x45});

    // When identification is present, a null mask is the first error.
    EXPECT_EQ(GetProcessorFeatures(nullptr, nullptr), StatusNullPointer);

    uint64_t mask = 0;
    CpuidRecord info{7, 0, 0, 0};
    ASSERT_EQ(GetProcessorFeatures(&mask, &info), StatusOk);
    EXPECT_EQ(mask, 0xFu);
    EXPECT_EQ(info.eax, 0x1234u);  // an ordinary request: leaf 1, whatever info held
    EXPECT_EQ(info.ecx, kSse3);

    // A mask preset to the key turns the call into a request for the leaf in info.eax and the
    // subleaf in info.ecx (here 4 and 2). The real mask is still written back.
    mask = GetInfoRequestKey;
    info = {4, 0, 2, 0};
    ASSERT_EQ(GetProcessorFeatures(&mask, &info), StatusOk);
    EXPECT_EQ(mask, 0xFu);
    EXPECT_EQ(info.eax, 0x42u);
    EXPECT_EQ(info.edx, 0x45u);

    // The key is the eight characters "getinfoa" as they lie in memory, with the first character
    // as the lowest byte.
    uint64_t key = 0;
    std::memcpy(&key, "getinfoa", 8);
    EXPECT_EQ(key, GetInfoRequestKey);
}

TEST(ProcessorIdentification, VendorAndMaxLeaf) {
    {
        FakeCpu cpu("GenuineIntel", 0x16);
        EXPECT_EQ(IsGenuineIntelCpu(), 1);
        EXPECT_EQ(MaxCpuidLeaf(), 0x16);
        EXPECT_EQ(CpuidPresent(), 1);
    }
    {
        // The vendor text is compared in full: one differing last character fails it.
        FakeCpu cpu("GenuineIntex", 0x16);
        EXPECT_EQ(IsGenuineIntelCpu(), 0);
    }
}

TEST(ProcessorSelection, ExplicitCodes) {
    FakeCpu cpu;
    cpu.SetFeatures(kSse3 | kSsse3 | kMovbe, kBaseEdx);
    // Code 3 needs SSSE3 and MOVBE. Choosing it sets the low-power flag.
    EXPECT_EQ(SelectProcessorCode(3), StatusOk);
    EXPECT_EQ(CurrentProcessorCode(), 3);
    EXPECT_EQ(LowPowerCoreFlag.load(), 1);
    EXPECT_EQ(EnabledFeatureMask.load(), 0x3Fu);

    // Valid codes are 0 through 5. Anything else is refused and leaves the current choice in
    // place.
    EXPECT_EQ(SelectProcessorCode(6), StatusUnknownCpuType);
    EXPECT_EQ(SelectProcessorCode(-1), StatusUnknownCpuType);
    EXPECT_EQ(CurrentProcessorCode(), 3);  // nothing changed

    EXPECT_EQ(SelectProcessorCode(2), StatusOk);
    EXPECT_EQ(LowPowerCoreFlag.load(), 0);

    // A valid code the processor cannot run is refused too, but unlike an unknown code it drops
    // the choice to 0.
    EXPECT_EQ(SelectProcessorCode(4), StatusCpuNotSupported);  // no SSE4.1 here
    EXPECT_EQ(CurrentProcessorCode(), 0);

    // Codes 0 to 3 run on SSE3, SSSE3 and MOVBE. Codes 4 and 5 need more, and out-of-range codes
    // count as not runnable.
    EXPECT_EQ(ProcessorCodeRunnable(0), 1);
    EXPECT_EQ(ProcessorCodeRunnable(1), 1);
    EXPECT_EQ(ProcessorCodeRunnable(3), 1);
    EXPECT_EQ(ProcessorCodeRunnable(4), 0);
    EXPECT_EQ(ProcessorCodeRunnable(5), 0);
    EXPECT_EQ(ProcessorCodeRunnable(9), 0);
}

// The table routes each processor code to its build.
namespace slots {
// Each slot returns its own letter, so a call shows which table entry was reached.
int A() { return 'A'; }
int B() { return 'B'; }
int C() { return 'C'; }
int D() { return 'D'; }
int E() { return 'E'; }
}  // namespace slots

// Codes 0 to 5 map to A, A, B, B, C, D. When an E build is given, code 3 takes it instead of B.
TEST(DispatchTable, SlotsFollowTheProcessorCodes) {
    using Fn = int();
    constexpr auto four = MakeDispatchTable<Fn>({.A = &slots::A, .B = &slots::B, .C = &slots::C, .D = &slots::D});
    constexpr auto five = MakeDispatchTable<Fn>(
        {.A = &slots::A, .B = &slots::B, .C = &slots::C, .D = &slots::D, .E = &slots::E, .HasE = true});
    const char fourExpected[] = "AABBCD";
    const char fiveExpected[] = "AABECD";
    FakeCpu cpu;
    // Features are chosen so that every code can be selected, as the ASSERT inside the loop
    // requires.
    cpu.SetFeatures(kSse3 | kSsse3 | kMovbe | kSse41 | kOsxsave | kAvx, kBaseEdx);
    for (int32_t code = 0; code < ProcessorCodeCount; ++code) {
        ASSERT_EQ(SelectProcessorCode(code), StatusOk);
        EXPECT_EQ(Dispatch(four)(), fourExpected[code]) << "code " << code;
        EXPECT_EQ(Dispatch(five)(), fiveExpected[code]) << "code " << code;
    }
}

// On the real processor: the choice is one this processor can run.
TEST(ProcessorDispatch, RealProcessorChoosesARunnableBuild) {
    // A null source sends queries to the real processor.
    imaging::SetCpuidSource(nullptr);
    const LibStatus status = InitProcessorDispatch();
    EXPECT_TRUE(status == StatusOk || status == StatusForeignCpuVendor || status == StatusCpuNotSupported);
    const int32_t code = CurrentProcessorCode();
    EXPECT_EQ(ProcessorCodeRunnable(code), 1);
    // The choice must be the highest runnable code: no later code may be runnable.
    for (int32_t better = code + 1; better < ProcessorCodeCount; ++better) {
        EXPECT_EQ(ProcessorCodeRunnable(better), 0) << "code " << better << " was runnable but not chosen";
    }
    // Puts the state back to its load values for the tests that follow.
    imaging::ResetProcessorState();
}

}  // namespace
