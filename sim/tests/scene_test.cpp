/*
 * Tests the synthetic scene. Whole frames from SynthesizeFrame are compared with piecewise output
 * from SceneWriter, and the stamp that ReadStamp recovers is checked against the parameters. Other
 * tests check that VerifyFrame detects frames mixed from two indices or with a damaged stamp, and
 * they cover the colour mosaic, ScaleSample's register arithmetic and the moving monochrome ramp.
 * Make allocates p.size.Bytes() bytes per frame, and Colour gives a 640 x 480 colour scene with
 * only the frame index set.
 */
#include <sim/scene.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace sim {
namespace {

std::vector<UCHAR> Make(const SceneParams& p) {
    std::vector<UCHAR> f(p.size.Bytes());
    SynthesizeFrame(p, f.data());
    return f;
}

SceneParams Colour(ULONG index) {
    SceneParams p;
    p.size = {640, 480};
    p.frameIndex = index;
    return p;
}

TEST(Scene, StampCarriesIndexAndRegisters) {
    SceneParams p = Colour(0x01020304);
    p.gain = 0x35;
    p.exposure = 0x22;
    p.redGain = 0x91;
    p.blueGain = 0x7E;
    const auto f = Make(p);
    const auto stamp = ReadStamp(f.data(), p.size, false);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->frameIndex, 0x01020304u);
    EXPECT_EQ(stamp->gain, 0x35);
    EXPECT_EQ(stamp->exposure, 0x22);
    EXPECT_EQ(stamp->redGain, 0x91);
    EXPECT_EQ(stamp->blueGain, 0x7E);
    EXPECT_TRUE(VerifyFrame(f.data(), p.size, false));
}

TEST(Scene, AnyRangeWritesTheSameBytesAsTheWholeFrame) {
    for (bool mono : {false, true}) {
        SceneParams p = Colour(77);
        p.monochrome = mono;
        p.size = {1024, 190};
        const auto whole = Make(p);
        const SceneWriter writer(p);
        // The buffer is pre-filled with 0xCD so that any byte no Write call reaches shows up as a
        // difference from the whole frame.
        std::vector<UCHAR> pieces(whole.size(), 0xCD);
        // Ranges that start and end mid-row, inside the stamp, and span rows.
        ULONG offset = 0;
        // The six ranges cover 80312 bytes; the final Write takes whatever is left of Bytes(), so
        // the pieces tile the frame exactly once.
        for (ULONG step : {5u, 3u, 1024u, 1500u, 77777u, 3u}) {
            writer.Write(offset, step, pieces.data() + offset);
            offset += step;
        }
        writer.Write(offset, writer.Bytes() - offset, pieces.data() + offset);
        EXPECT_EQ(pieces, whole) << (mono ? "monochrome" : "colour");
    }
}

TEST(Scene, VerifyCatchesTornAndDamagedFrames) {
    for (bool mono : {false, true}) {
        SceneParams a = Colour(7), b = Colour(8);
        a.monochrome = b.monochrome = mono;
        a.size = b.size = {1280, 1024};
        auto fa = Make(a);
        const auto fb = Make(b);
        // The second of three chunks of 512000 bytes comes from the next frame.
        std::memcpy(fa.data() + 512000, fb.data() + 512000, 512000);
        std::string why;
        EXPECT_FALSE(VerifyFrame(fa.data(), a.size, mono, &why));
        EXPECT_NE(why.find("row 400"), std::string::npos) << why;
        // Only the tail of the frame stale: still caught.
        fa = Make(a);
        // Only the last 1280 bytes are replaced, one row at this width.
        std::memcpy(fa.data() + fa.size() - 1280, fb.data() + fb.size() - 1280, 1280);
        EXPECT_FALSE(VerifyFrame(fa.data(), a.size, mono));
        // A broken stamp.
        fa = Make(a);
        // Byte 5 lies inside the stamp, so both VerifyFrame and ReadStamp must reject the frame.
        fa[5] ^= 1;
        EXPECT_FALSE(VerifyFrame(fa.data(), a.size, mono, &why));
        EXPECT_FALSE(ReadStamp(fa.data(), a.size, mono));
    }
}

TEST(Scene, ColourSamplesFollowTheB1BGMosaic) {
    SceneParams p = Colour(0);
    p.redGain = 0xFF;
    p.blueGain = 0x00;
    const auto f = Make(p);
    const ULONG w = p.size.width;
    // Row 1 (G R ...) and row 2 (B G ...) in the white bar, past the stamp.
    for (ULONG x = 16; x < 32; x += 2) {
        // With w bytes per row, f[2 * w + x] is an even column of row 2 and f[w + x + 1] is an odd
        // column of row 1.
        EXPECT_EQ(f[2 * w + x], 0) << "blue with zero blue gain at " << x;
        EXPECT_GT(f[w + x + 1], f[w + x]) << "red above green at " << x;
        EXPECT_EQ(f[w + x], f[2 * w + x + 1]) << "green the same in both phases";
    }
}

TEST(Scene, RegistersScaleSamplesPredictably) {
    // The arguments are the sample, the gain, the exposure and the channel gain; each of the next
    // three lines halves one factor from this unity case.
    EXPECT_EQ(ScaleSample(100, 0x10, 0x43, 0x80), 100);  // power-on values: unity
    EXPECT_EQ(ScaleSample(100, 0x00, 0x43, 0x80), 50);   // no doubling stage: half
    EXPECT_EQ(ScaleSample(100, 0x10, 0x21, 0x80), 50);   // half the exposure
    EXPECT_EQ(ScaleSample(100, 0x10, 0x43, 0x40), 50);   // half the channel gain
    // A sample of 200 at gain 0x30 comes out at 255, the clipping limit.
    EXPECT_EQ(ScaleSample(200, 0x30, 0x43, 0x80), 255);  // clipped
    SceneParams dim = Colour(3), bright = Colour(3);
    dim.exposure = 0x20;
    bright.exposure = 0x60;
    const auto fd = Make(dim), fb = Make(bright);
    size_t brighter = 0;
    // The first two rows are skipped; every later byte must be no darker at the longer exposure,
    // and more than half of all bytes must be strictly brighter.
    for (size_t i = 2 * 640; i < fd.size(); ++i) {
        ASSERT_LE(fd[i], fb[i]);
        brighter += fd[i] < fb[i];
    }
    EXPECT_GT(brighter, fd.size() / 2);
}

TEST(Scene, MonochromeIsARampAndFramesMove) {
    SceneParams p = Colour(0);
    p.monochrome = true;
    const auto f0 = Make(p);
    p.frameIndex = 1;
    const auto f1 = Make(p);
    const ULONG w = p.size.width;
    // Down the first column the ramp rises; frames shift by two pixels.
    EXPECT_LT(f0[w * 10], f0[w * 400]);
    // Frame 1 at column x equals frame 0 at column x + 2, so the pattern shifts left by two pixels
    // from one frame to the next.
    for (ULONG x = 0; x + 2 < w; ++x) EXPECT_EQ(f1[5 * w + x], f0[5 * w + x + 2]) << x;
    // Row 0 is left out; every other row must differ between consecutive frames.
    for (size_t row = 1; row < 480; ++row)
        EXPECT_NE(std::memcmp(&f0[row * w], &f1[row * w], w), 0) << row;
}

}  // namespace
}  // namespace sim
