/*
 * Builds the pieces imaging tests share: the runnable build codes and their names, a seeded Rng,
 * layout and size generators, and TestImage. TestImage places each image inside its own
 * page-rounded span, flanked by inaccessible pages, and fills every byte that is not a pixel with
 * a position-dependent guard pattern. GuardsIntact and IntactSinceFill scan the whole span
 * afterwards. ImagesEqual compares pixels byte for byte before checking guards. The fixture
 * records the selected processor code in SetUp and restores it, and it seeds rng_ from
 * IMAGING_TEST_SEED or from the test's full name.
 */
#include "imaging_harness.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <utility>

namespace imaging_test {

// ---------------------------------------------------------------- builds

std::vector<int32_t> RunnableBuildCodes() {
#ifdef IMAGING_HAS_LOWPOWER_BUILD
    constexpr int32_t kDistinct[] = {ProcessorGeneric, ProcessorSsse3, ProcessorSsse3Movbe, ProcessorSse41, ProcessorAvx};
#else
    constexpr int32_t kDistinct[] = {ProcessorGeneric, ProcessorSsse3, ProcessorSse41, ProcessorAvx};
#endif
    std::vector<int32_t> codes;
    for (int32_t code : kDistinct) {
        // Only codes that ProcessorCodeRunnable answers nonzero are kept, in table order, so
        // ForEachBuild never selects any other code.
        if (ProcessorCodeRunnable(code) != 0) codes.push_back(code);
    }
    return codes;
}

std::string BuildName(int32_t code) {
    // Codes 0 and 1 share the name "A". Code 3 gives "build B/E (code 3)", and code 7 gives "no
    // build (code 7)".
    static constexpr const char* kNames[ProcessorCodeCount] = {"A", "A", "B", "B/E", "C", "D"};
    if (code < 0 || code >= ProcessorCodeCount) return "no build (code " + std::to_string(code) + ")";
    return std::string("build ") + kNames[code] + " (code " + std::to_string(code) + ")";
}

// ---------------------------------------------------------------- random

int32_t Rng::Uniform(int32_t lo, int32_t hi) {
    // A fresh distribution is built on each call over the inclusive range, and lo must not exceed
    // hi.
    return std::uniform_int_distribution<int32_t>(lo, hi)(engine_);
}

void Rng::Fill(uint8_t* bytes, size_t count) {
    size_t i = 0;
    // Whole draws are copied four bytes at a time in host byte order, and each leftover byte takes
    // the low byte of a separate draw. A count of 7 uses one memcpy plus 3 single bytes, 4 draws
    // in all.
    for (; i + 4 <= count; i += 4) {
        const uint32_t v = Next();
        std::memcpy(bytes + i, &v, 4);
    }
    for (; i < count; ++i) bytes[i] = static_cast<uint8_t>(Next());
}

// ---------------------------------------------------------------- layouts and sizes

std::string Describe(const Layout& layout) {
    std::ostringstream out;
    out << "layout{extraStep " << layout.extraStep << ", misalign " << layout.misalign
        << (layout.bottomUp ? ", bottom-up" : "") << (layout.pageEnd ? ", page end" : "") << "}";
    return out.str();
}

std::vector<Layout> StandardLayouts(bool allowBottomUp) {
    std::vector<Layout> layouts = {
        {.extraStep = 0, .misalign = 0},
        {.extraStep = 13, .misalign = 0},
        {.extraStep = 32, .misalign = 7},
        {.extraStep = 1, .misalign = 31, .pageEnd = true},
        {.extraStep = 0, .misalign = 0, .pageEnd = true},
    };
    // Bottom-up layouts are appended after the others, so the first five entries are the same
    // whether or not they are allowed.
    if (allowBottomUp) {
        layouts.push_back({.extraStep = 5, .misalign = 3, .bottomUp = true});
        layouts.push_back({.extraStep = 0, .misalign = 0, .bottomUp = true, .pageEnd = true});
    }
    return layouts;
}

Layout RandomLayout(Rng& rng, bool allowBottomUp) {
    Layout layout;
    // extraStep is 0 one time in four, otherwise 1..70. misalign is 0 half the time, otherwise
    // 1..63. pageEnd is true one time in three.
    layout.extraStep = rng.Uniform(0, 3) == 0 ? 0 : rng.Uniform(1, 70);
    layout.misalign = rng.Uniform(0, 1) == 0 ? 0 : rng.Uniform(1, 63);
    // Because of short-circuiting, no draw is taken when bottom-up is not allowed, so the
    // following draws shift and the same seed yields different layouts.
    layout.bottomUp = allowBottomUp && rng.Uniform(0, 3) == 0;
    layout.pageEnd = rng.Uniform(0, 2) == 0;
    return layout;
}

std::vector<ImageSize> EdgeSizes(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight) {
    static constexpr ImageSize kSizes[] = {
        {1, 1},  {2, 1},  {1, 2},  {3, 3},  {5, 4},  {7, 5},  {8, 2},   {15, 2},  {16, 3},  {17, 3},
        {31, 2}, {32, 2}, {33, 3}, {47, 1}, {63, 2}, {64, 2}, {65, 3},  {97, 2},  {127, 1}, {129, 3},
        {133, 9}, {4, 9},
    };
    std::vector<ImageSize> sizes;
    for (ImageSize s : kSizes) {
        // std::max keeps clamp's upper bound at least its lower bound. With maxWidth 16, {17,3}
        // clips to {16,3}, which is already present, so it is dropped.
        const ImageSize clipped{std::clamp(s.width, minWidth, std::max(minWidth, maxWidth)),
                                std::clamp(s.height, minHeight, std::max(minHeight, maxHeight))};
        const bool seen = std::any_of(sizes.begin(), sizes.end(), [&](ImageSize t) {
            return t.width == clipped.width && t.height == clipped.height;
        });
        if (!seen) sizes.push_back(clipped);
    }
    return sizes;
}

ImageSize RandomSize(Rng& rng, int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight) {
    // Unlike EdgeSizes, nothing is clamped here, so each min must not exceed its max.
    return {rng.Uniform(minWidth, maxWidth), rng.Uniform(minHeight, maxHeight)};
}

// ---------------------------------------------------------------- PlainImage

uint16_t PlainImage::Get16(int32_t x, int32_t y, int32_t channel) const {
    // channel counts 2-byte units within the pixel, with the low byte first. For example, 0x1234
    // is stored as 0x34 then 0x12.
    const uint8_t* p = at(x, y) + 2 * channel;
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void PlainImage::Set16(int32_t x, int32_t y, int32_t channel, uint16_t value) {
    uint8_t* p = at(x, y) + 2 * channel;
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

// ---------------------------------------------------------------- TestImage

namespace {

constexpr size_t kGuardBytes = 64;

size_t PageSize() {
    // sysconf is asked once per process, and the result is cached.
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

// Never a constant: an operation that writes one fixed byte into the guard
// area would otherwise go unseen where it happens to write the guard value.
uint8_t GuardByte(size_t offset) { return static_cast<uint8_t>((offset * 131u + 71u) ^ (offset >> 8)); }

}  // namespace

TestImage::TestImage(int32_t width, int32_t height, int32_t pixelBytes, Layout layout)
    : width_(width), height_(height), pixelBytes_(pixelBytes), layout_(layout) {
    // Bad arguments are recorded as a test failure and replaced by a 1x1 image with the default
    // layout. A positive pixelBytes is kept, so the test can continue on a usable object.
    if (width <= 0 || height <= 0 || pixelBytes <= 0 || layout.extraStep < 0 || layout.misalign < 0) {
        ADD_FAILURE() << "TestImage needs a positive size; got " << width << " x " << height;
        width_ = height_ = 1;
        pixelBytes_ = std::max(pixelBytes, 1);
        layout_ = {};
    }
    const size_t rowBytes = size_t(width_) * pixelBytes_;
    const size_t stride = rowBytes + layout_.extraStep;
    // The image occupies from the lowest row's start to the end of the last
    // pixel of the highest row; the padding of the highest row is not part of it.
    const size_t imageBytes = stride * (height_ - 1) + rowBytes;
    const size_t page = PageSize();
    // The needed size is the leading guard, 64 bytes of room for misalign, the image and a
    // trailing guard, rounded up to whole pages. With width 5, height 4, 1 byte per pixel and
    // extraStep 13, stride is 18 and imageBytes is 59. needed is then 251, so a 4096-byte page
    // gives spanBytes 4096 and a 12288-byte mapping.
    const size_t needed = kGuardBytes + 64 + imageBytes + kGuardBytes;
    spanBytes_ = (needed + page - 1) / page * page;
    mappingBytes_ = spanBytes_ + 2 * page;
    // The whole mapping starts inaccessible. Only the middle span is made read/write, which leaves
    // one inaccessible page on each side.
    void* m = mmap(nullptr, mappingBytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) {
        ADD_FAILURE() << "mmap failed for a test image";
        std::abort();
    }
    mapping_ = static_cast<uint8_t*>(m);
    span_ = mapping_ + page;
    if (mprotect(span_, spanBytes_, PROT_READ | PROT_WRITE) != 0) std::abort();

    if (layout_.pageEnd) {
        // The last pixel byte becomes the last byte of the span, directly against the trailing
        // inaccessible page, so there is no trailing guard and misalign is not used.
        firstRowOffset_ = spanBytes_ - imageBytes;
    } else {
        // The offset is counted from the page-aligned start of the span.
        firstRowOffset_ = kGuardBytes + static_cast<size_t>(layout_.misalign % 64);
    }
    step_ = static_cast<int32_t>(stride);
    origin_ = span_ + firstRowOffset_;
    if (layout_.bottomUp) {
        // For bottom-up images, origin_ is the highest row in memory and row(y) walks downward,
        // while firstRowOffset_ still names the lowest row, as IsPixel needs.
        origin_ += stride * (height_ - 1);
        step_ = -step_;
    }
    // Pixels start at zero and every other byte takes its guard value. The snapshot is then taken,
    // so IntactSinceFill works even before any Fill.
    for (size_t i = 0; i < spanBytes_; ++i) span_[i] = IsPixel(i) ? 0 : GuardByte(i);
    Remember();
}

TestImage::~TestImage() { Release(); }

// The members start at their defaults, so the Release inside the assignment finds no mapping and
// unmaps nothing.
TestImage::TestImage(TestImage&& other) noexcept { *this = std::move(other); }

TestImage& TestImage::operator=(TestImage&& other) noexcept {
    if (this != &other) {
        Release();
        width_ = other.width_;
        height_ = other.height_;
        pixelBytes_ = other.pixelBytes_;
        step_ = other.step_;
        layout_ = other.layout_;
        // Clearing other's mapping_ makes other's destructor skip munmap, so the mapping is
        // unmapped only once.
        mapping_ = std::exchange(other.mapping_, nullptr);
        mappingBytes_ = other.mappingBytes_;
        span_ = other.span_;
        spanBytes_ = other.spanBytes_;
        firstRowOffset_ = other.firstRowOffset_;
        origin_ = other.origin_;
        remembered_ = std::move(other.remembered_);
    }
    return *this;
}

void TestImage::Release() {
    if (mapping_ != nullptr) munmap(mapping_, mappingBytes_);
    mapping_ = nullptr;
}

bool TestImage::IsPixel(size_t offset) const {
    // With stride 18 and 5-byte rows, offset firstRowOffset_+23 falls in row 1 at position 5,
    // which is the first padding byte and not a pixel. Rows at or beyond height are the trailing
    // area.
    if (offset < firstRowOffset_) return false;
    const size_t rel = offset - firstRowOffset_;
    const size_t stride = size_t(width_) * pixelBytes_ + layout_.extraStep;
    const size_t row = rel / stride;
    return row < size_t(height_) && rel % stride < size_t(width_) * pixelBytes_;
}

void TestImage::Remember() { remembered_.assign(span_, span_ + spanBytes_); }

void TestImage::FillRandom(Rng& rng) {
    // Only pixel bytes are written, so padding keeps its guard pattern. Draws are consumed per
    // row, so row width changes the stream.
    for (int32_t y = 0; y < height_; ++y) rng.Fill(row(y), size_t(width_) * pixelBytes_);
    Remember();
}

void TestImage::Fill(uint8_t value) {
    for (int32_t y = 0; y < height_; ++y) std::memset(row(y), value, size_t(width_) * pixelBytes_);
    Remember();
}

void TestImage::Load(const PlainImage& image) {
    // On a shape mismatch the image and its snapshot are left untouched.
    if (image.width != width_ || image.height != height_ || image.pixelBytes != pixelBytes_) {
        ADD_FAILURE() << "TestImage::Load: size or pixel size differs";
        return;
    }
    for (int32_t y = 0; y < height_; ++y) std::memcpy(row(y), image.at(0, y), size_t(width_) * pixelBytes_);
    Remember();
}

PlainImage TestImage::Pixels() const {
    // Rows are read through row(y), so a bottom-up image comes out in logical row order.
    PlainImage out(width_, height_, pixelBytes_);
    for (int32_t y = 0; y < height_; ++y) std::memcpy(out.at(0, y), row(y), size_t(width_) * pixelBytes_);
    return out;
}

::testing::AssertionResult TestImage::GuardsIntact() const {
    size_t bad = 0;
    size_t first = 0;
    // Every byte of the span is scanned on each call. All bad bytes are counted, and the lowest
    // address among them is reported.
    for (size_t i = 0; i < spanBytes_; ++i) {
        if (!IsPixel(i) && span_[i] != GuardByte(i)) {
            if (bad++ == 0) first = i;
        }
    }
    if (bad == 0) return ::testing::AssertionSuccess();
    // The offset is relative to data(). For bottom-up images row 0 is highest in memory, so most
    // of the image lies at negative offsets.
    const ptrdiff_t fromOrigin = static_cast<ptrdiff_t>(first) - (origin_ - span_);
    return ::testing::AssertionFailure() << bad << " guard byte(s) outside the " << width_ << " x " << height_
                                         << " image were written; the first at " << fromOrigin
                                         << " bytes from row 0's start (step " << step_ << ", " << Describe(layout_)
                                         << ")";
}

::testing::AssertionResult TestImage::IntactSinceFill() const {
    size_t bad = 0;
    size_t first = 0;
    for (size_t i = 0; i < spanBytes_; ++i) {
        // Pixels and guards alike are compared against the last snapshot.
        if (span_[i] != remembered_[i]) {
            if (bad++ == 0) first = i;
        }
    }
    if (bad == 0) return ::testing::AssertionSuccess();
    const ptrdiff_t fromOrigin = static_cast<ptrdiff_t>(first) - (origin_ - span_);
    return ::testing::AssertionFailure() << bad << " byte(s) of an input image changed; the first at " << fromOrigin
                                         << " bytes from row 0's start (" << (IsPixel(first) ? "pixel" : "guard")
                                         << ", step " << step_ << ", " << Describe(layout_) << ")";
}

// ---------------------------------------------------------------- comparison

namespace {

::testing::AssertionResult ComparePixels(const std::function<const uint8_t*(int32_t, int32_t)>& actualAt,
                                         int32_t width, int32_t height, int32_t pixelBytes,
                                         const PlainImage& expected) {
    // The shape is checked before any byte is read, so actualAt is only called for rows that
    // exist.
    if (expected.width != width || expected.height != height || expected.pixelBytes != pixelBytes) {
        return ::testing::AssertionFailure() << "shape differs: actual " << width << " x " << height << " x "
                                             << pixelBytes << " bytes, expected " << expected.width << " x "
                                             << expected.height << " x " << expected.pixelBytes;
    }
    size_t bad = 0;
    std::ostringstream detail;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* a = actualAt(0, y);
        const uint8_t* e = expected.at(0, y);
        for (int32_t i = 0; i < width * pixelBytes; ++i) {
            if (a[i] == e[i]) continue;
            // Every mismatch is counted, but only the first 8 are described. A byte equal to
            // kPoison is flagged because Poison fills destinations with that value.
            if (bad++ < 8) {
                detail << "\n  (x " << i / pixelBytes << ", y " << y << ", byte " << i % pixelBytes << "): expected "
                       << int(e[i]) << ", got " << int(a[i]) << (a[i] == kPoison ? " (poison: not written)" : "");
            }
        }
    }
    if (bad == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " byte(s) differ in a " << width << " x " << height
                                         << " image:" << detail.str();
}

}  // namespace

::testing::AssertionResult ImagesEqual(const TestImage& actual, const PlainImage& expected) {
    auto pixels = ComparePixels([&](int32_t x, int32_t y) { return actual.at(x, y); }, actual.width(),
                                actual.height(), actual.pixelBytes(), expected);
    // Guards are checked only when the pixels match. A pixel failure gets the step and layout
    // appended instead.
    if (!pixels) return pixels << " (step " << actual.step() << ", " << Describe(actual.layout()) << ")";
    return actual.GuardsIntact();
}

::testing::AssertionResult ImagesEqual(const PlainImage& actual, const PlainImage& expected) {
    return ComparePixels([&](int32_t x, int32_t y) { return actual.at(x, y); }, actual.width, actual.height,
                         actual.pixelBytes, expected);
}

// ---------------------------------------------------------------- fixture

void ImagingTest::SetUp() {
    // The saved code is restored by ForEachBuild and TearDown, so one test's build selection does
    // not leak into the next.
    savedCode_ = CurrentProcessorCode();
    uint32_t seed = 0;
    if (const char* env = std::getenv("IMAGING_TEST_SEED"); env != nullptr && *env != '\0') {
        // strtoul with base 0 accepts decimal, 0x hex or leading-0 octal, and the value is
        // narrowed to 32 bits.
        seed = static_cast<uint32_t>(std::strtoul(env, nullptr, 0));
    } else {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Hashing "Suite.Name" gives each test its own seed, stable between runs with the same
        // standard library.
        seed = static_cast<uint32_t>(
            std::hash<std::string>{}(std::string(info->test_suite_name()) + "." + info->name()));
    }
    rng_ = Rng(seed);
}

void ImagingTest::TearDown() {
    RestoreCode();
    if (HasFailure()) {
        // The printed value is the seed that was actually used, so setting IMAGING_TEST_SEED to it
        // repeats the same random cases.
        std::printf("[ seed ] rerun with IMAGING_TEST_SEED=%u to repeat the random cases\n", rng_.seed());
    }
}

void ImagingTest::RestoreCode() {
    // The code is reselected only when it differs, and the status returned is ignored.
    if (CurrentProcessorCode() != savedCode_) (void)SelectProcessorCode(savedCode_);
}

}  // namespace imaging_test
