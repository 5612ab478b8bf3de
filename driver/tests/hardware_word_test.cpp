// Hardware words 0x80-0x8B through the device's executeHardwareWord, the
// vendor request and IoCallDriver to a recording lower device.
#include <gtest/gtest.h>

#include "recording_camera.h"
#include "script_test_support.h"

namespace {

// Header words: function | flags << 16, bRequest | wValue << 16, wIndex | wLength << 16.
std::vector<ULONG> header(USHORT flags, UCHAR request, USHORT value, USHORT index, USHORT length) {
    // The first word always carries function 0x17 in its low half. For example, header(3, 0x03, 0,
    // 0x0A, 1) gives {0x00030017, 0x00000003, 0x0001000A}.
    return {0x17u | ((ULONG)flags << 16), (ULONG)request | ((ULONG)value << 16), (ULONG)index | ((ULONG)length << 16)};
}

// Joins the parts in order, so a script reads as the opcode word, its header, any payload and the
// words after it.
std::vector<ULONG> concat(std::initializer_list<std::vector<ULONG>> parts) {
    std::vector<ULONG> w;
    for (const auto& p : parts) w.insert(w.end(), p.begin(), p.end());
    return w;
}

// Arguments are handed to the camera before the words run, and the tests later find them on the
// stack.
NTSTATUS run(RecordingCamera& cam, const std::vector<ULONG>& w, std::initializer_list<LONG> args = {}) {
    return cam.run(w.data(), (ULONG)w.size(), args);
}

TEST(HardwareWords, ReadLowersTheStackByWholeEntriesAndKeepsUnsentBytes) {
    RecordingCamera cam;
    cam.sensor[0x0A] = 0x96;
    // Leave 0x11223344 in the entry the read will reuse.
    ASSERT_EQ(run(cam, {W(OpPushL), 0x11223344, W(OpPop), 0}), STATUS_SUCCESS);
    cam.clearLog();
    // A read of length 1 takes one whole entry, and the device's single byte replaces only its low
    // byte. So 0x11223344 becomes 0x11223396, and the sensor trace shows one read of register
    // 0x0A.
    ASSERT_EQ(run(cam, concat({{0x80000000}, header(3, 0x03, 0, 0x0A, 1), {0}})), STATUS_SUCCESS);
    EXPECT_EQ(cam.stack(), std::vector<LONG>{0x11223396});
    EXPECT_EQ(cam.trace(), "S?0A");

    // Length 5: two entries; the device answers one byte.
    ASSERT_EQ(run(cam, concat({{0x80000000}, header(3, 0x03, 0, 0x0A, 5), {0}})), STATUS_SUCCESS);
    // Five bytes round up to two four-byte entries, so the index lies two below the depth. Each
    // run starts from an empty index, and the first case relies on the memory under it keeping old
    // values.
    EXPECT_EQ(cam.context().DataStackIndex, ScriptDataStackDepth - 2);
    EXPECT_EQ(cam.stack()[0] & 0xFF, 0x96);
}

TEST(HardwareWords, FailedReadGoesOnAndLeavesTheReservedEntry) {
    RecordingCamera cam;
    cam.failWith = STATUS_UNSUCCESSFUL;
    ASSERT_EQ(run(cam, {W(OpPushU, 0x55), W(OpPop), 0}), STATUS_SUCCESS);
    // The failed read still takes its entry, which keeps the 0x55 left by the earlier push. The
    // script goes on to push 1, and exactly one request was sent.
    ASSERT_EQ(run(cam, concat({{0x80000000}, header(3, 0x03, 0, 0x10, 1), {W(OpPushU, 1), 0}})),
              STATUS_SUCCESS);
    EXPECT_EQ(cam.stack(), (std::vector<LONG>{1, 0x55}));
    EXPECT_EQ(cam.requests().size(), 1u);
}

TEST(HardwareWords, InlineWriteSendsTheDataWordsAndSkipsThem) {
    RecordingCamera cam;
    // Flags 0 send host-to-device. Six bytes occupy two data words, sent low byte first, and
    // execution resumes after them with the push of 9.
    ASSERT_EQ(run(cam, concat({{0x81000000}, header(0, 0x0A, 0x1234, 0x0F, 6), {0x44332211, 0x00006655},
                               {W(OpPushU, 9), 0}})),
              STATUS_SUCCESS);
    ASSERT_EQ(cam.requests().size(), 1u);
    const RecordedRequest& r = cam.requests()[0];
    EXPECT_EQ(r.Value, 0x1234);
    EXPECT_EQ(r.Length, 6u);
    EXPECT_EQ(r.Data, (std::vector<UCHAR>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    EXPECT_EQ(cam.stack(), std::vector<LONG>{9});  // the data words were not executed
}

TEST(HardwareWords, WriteOfTopTakesItsLowHalfAndKeepsIt) {
    RecordingCamera cam;
    // The low half of the top, 0x2345, replaces the header's wValue of 0xFFFF, and the top stays
    // on the stack.
    ASSERT_EQ(run(cam, concat({{0x82000000}, header(0, 0x02, 0xFFFF, 0x10, 0), {0}}), {0x12345}),
              STATUS_SUCCESS);
    ASSERT_EQ(cam.requests().size(), 1u);
    EXPECT_EQ(cam.requests()[0].Value, 0x2345);
    EXPECT_EQ(cam.stack(), std::vector<LONG>{0x12345});
}

TEST(HardwareWords, TemplateRequestsUseTheStackAsTheirBuffer) {
    RecordingCamera cam;
    cam.bridge[0x20] = 0xAB;
    cam.replyBytes = 2;
    cam.bridge[0x21] = 0xCD;
    // wIndex from T, wValue constant, length 2, then a device-to-host request.
    const std::vector<ULONG> read = {W(0x87, 0x20), W(0x85, 0x0007), W(0x89, 2), W(0x8A, 0x0B), 0};
    // The two reply bytes land in the low half of the top entry, so 0x7F000000 becomes 0x7F00CDAB.
    // The 0x8A form sends with transfer flags 3.
    ASSERT_EQ(run(cam, read, {0x7F000000}), STATUS_SUCCESS);
    EXPECT_EQ(cam.stack(), std::vector<LONG>{0x7F00CDAB});
    ASSERT_EQ(cam.requests().size(), 1u);
    EXPECT_EQ(cam.requests()[0].TransferFlags, 3u);
    EXPECT_EQ(cam.requests()[0].Value, 7);
    EXPECT_EQ(cam.requests()[0].Index, 0x20);

    // From-T forms pop; the template keeps its fields between runs.
    cam.clearLog();
    const std::vector<ULONG> write = {W(0x84), W(0x86), W(0x88), W(0x8B, 0x0A), 0};
    // The arguments are pushed in order, so 0x84 pops 0x10042 into wValue, keeping 0x0042. 0x86
    // pops 0x0F into wIndex, and 0x88 pops 3 into the length. 0x8B then writes the first three
    // bytes of the remaining top.
    ASSERT_EQ(run(cam, write, {0x11223344, 0x3, 0x0F, 0x10042}), STATUS_SUCCESS);
    ASSERT_EQ(cam.requests().size(), 1u);
    const RecordedRequest& r = cam.requests()[0];
    EXPECT_EQ(r.TransferFlags, 0u);
    EXPECT_EQ(r.Request, 0x0A);
    EXPECT_EQ(r.Value, 0x0042);
    EXPECT_EQ(r.Index, 0x0F);
    EXPECT_EQ(r.Data, (std::vector<UCHAR>{0x44, 0x33, 0x22}));
    EXPECT_EQ(cam.stack(), std::vector<LONG>{0x11223344});

    // Function code and zero length: no buffer.
    cam.clearLog();
    // 0x83 sets function code 0x1A. With length 0 no buffer is attached.
    ASSERT_EQ(run(cam, {W(0x83, 0x1A), W(0x89, 0), W(0x8B, 0x01), 0}), STATUS_SUCCESS);
    ASSERT_EQ(cam.requests().size(), 1u);
    EXPECT_EQ(cam.requests()[0].Function, 0x1A);
    EXPECT_FALSE(cam.requests()[0].HasBuffer);
}

// Malformed hardware words stop the run before any request goes out.
struct BadHardwareWord {
    const char* name;
    std::vector<ULONG> words;
    std::vector<LONG> args;
};
// Lets gtest print a case by its name.
void PrintTo(const BadHardwareWord& c, std::ostream* os) { *os << c.name; }

class BadHardwareWordTest : public ::testing::TestWithParam<BadHardwareWord> {};

TEST_P(BadHardwareWordTest, StopsWithUnsuccessfulAndSendsNothing) {
    RecordingCamera cam;
    const auto& c = GetParam();
    resetScriptStack(&cam.context());
    for (LONG a : c.args) pushScriptArgument(&cam.context(), a);
    // The script runs through runDeviceScript directly, after the stack reset and argument pushes,
    // so its own status is checked.
    EXPECT_EQ(runDeviceScript(&cam.context(), c.words.data(), (ULONG)c.words.size()), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(cam.trace(), "");
}

// 256 pushes of 1 come before the tail; the read_beyond_the_stack case uses them to leave no room
// for the read's entry.
std::vector<ULONG> fullStackThen(std::vector<ULONG> tail) {
    std::vector<ULONG> w(256, W(OpPushU, 1));
    w.insert(w.end(), tail.begin(), tail.end());
    return w;
}

// header_past_the_end carries two of the three header words. Eight inline bytes need two data
// words where one follows. template_buffer_beyond_the_stack asks nine bytes, three entries, of a
// two-entry stack.
const BadHardwareWord kBadHardwareWords[] = {
    {"undefined_8C", {0x8C000000, 0}, {}},
    {"undefined_FF", {0xFF000000, 0}, {}},
    {"header_past_the_end", {0x81000000, 0x17, 0x02}, {}},
    {"inline_data_past_the_end", concat({{0x81000000}, header(0, 0x0A, 0, 0, 8), {0x1}}), {}},
    {"inline_request_into_the_script", concat({{0x81000000}, header(3, 0x0B, 0, 0, 4), {0, 0}}), {}},
    {"read_beyond_the_stack", fullStackThen(concat({{0x80000000}, header(3, 0x03, 0, 0, 1), {0}})), {}},
    {"write_of_top_on_empty_stack", concat({{0x82000000}, header(0, 0x02, 0, 0, 0), {0}}), {}},
    {"template_from_top_on_empty_stack", {W(0x84), 0}, {}},
    {"template_buffer_beyond_the_stack", {W(0x89, 9), W(0x8A, 0x0B), 0}, {1, 2}},
    {"template_buffer_on_empty_stack", {W(0x89, 1), W(0x8B, 0x0A), 0}, {}},
};

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(MendedFaults, BadHardwareWordTest, ::testing::ValuesIn(kBadHardwareWords),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
