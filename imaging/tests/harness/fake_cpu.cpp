/*
 * Plays a processor from a map of (leaf, subleaf) answers that tests fill with Set, and installs
 * itself as the CPUID source for its lifetime. The installed source carries this object as
 * context, so each query and XCR0 read reaches it and is counted. Leaves never set answer all
 * zero.
 */
#include "fake_cpu.h"

#include <cstring>

namespace imaging_test {

FakeCpu::FakeCpu(const std::string& vendor, uint32_t maxLeaf, bool present)
    : source_{present ? 1 : 0, &FakeCpu::Query, &FakeCpu::ReadXcr0, this} {
    char text[12] = {};
    // Vendor text longer than 12 characters is cut, and shorter text is padded with zero bytes.
    std::memcpy(text, vendor.data(), vendor.size() < 12 ? vendor.size() : 12);
    CpuidRecord leaf0{maxLeaf, 0, 0, 0};
    std::memcpy(&leaf0.ebx, text, 4);
    std::memcpy(&leaf0.edx, text + 4, 4);
    std::memcpy(&leaf0.ecx, text + 8, 4);
    Set(0, 0, leaf0);
    imaging::SetCpuidSource(&source_);
}

FakeCpu::~FakeCpu() { imaging::SetCpuidSource(nullptr); }

void FakeCpu::SetFeatures(uint32_t ecx, uint32_t edx, uint32_t eax) { Set(1, 0, {eax, 0, ecx, edx}); }

void FakeCpu::Query(void* context, uint32_t leaf, uint32_t subleaf, CpuidRecord* out) {
    auto* self = static_cast<FakeCpu*>(context);
    ++self->queries_;
    const auto found = self->leaves_.find({leaf, subleaf});
    *out = found != self->leaves_.end() ? found->second : CpuidRecord{};
}

uint64_t FakeCpu::ReadXcr0(void* context) {
    auto* self = static_cast<FakeCpu*>(context);
    ++self->xcr0Reads_;
    return self->xcr0_;
}

}  // namespace imaging_test
