// Raw frames end to end: the capture pin and the transport stream whole,
// ordered frames headed by the PropertyBlock to a Kernel Streaming client.
#include "stream_rig.h"

namespace {

struct SizeCase {
    const char* camera;
    LONG width;
    LONG height;
};

class WholeFrames : public StreamTest, public ::testing::WithParamInterface<SizeCase> {};

// One chunk (640x480), three chunks (1280x1024) and the largest (2048x1536).
TEST_P(WholeFrames, AreOrderedAndHeadedByThePropertyBlock) {
    const SizeCase c = GetParam();
    open(c.camera);
    capture::CaptureStream& stream = run(c.width, c.height);
    EXPECT_EQ(stream.BufferBytes(), (ULONG)(c.width * c.height + 1024));
    expectIncreasing(collect(stream, c.width, c.height, 8));
    ASSERT_EQ(stream.SetState(KSSTATE_STOP), STATUS_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WholeFrames,
                         ::testing::Values(SizeCase{"13200080", 640, 480}, SizeCase{"13200080", 1280, 1024},
                                           SizeCase{"30200100", 2048, 1536}, SizeCase{"13201000", 640, 480}));

}  // namespace
