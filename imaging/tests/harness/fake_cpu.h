// fake_cpu.h - a processor played from a table of identification answers,
// installed for the life of the object.
#pragma once

#include <imaging/imaging.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "src/internal/processor.h"

namespace imaging_test {

class FakeCpu {
public:
    // vendor: the 12 characters of leaf 0; maxLeaf: leaf 0's eax.
    explicit FakeCpu(const std::string& vendor = "GenuineIntel", uint32_t maxLeaf = 0xD, bool present = true);
    ~FakeCpu();
    FakeCpu(const FakeCpu&) = delete;
    FakeCpu& operator=(const FakeCpu&) = delete;

    void Set(uint32_t leaf, uint32_t subleaf, CpuidRecord answer) { leaves_[{leaf, subleaf}] = answer; }
    // Leaf 1 with the given feature registers (eax keeps its family field).
    void SetFeatures(uint32_t ecx, uint32_t edx, uint32_t eax = 0x000906E9);
    void SetXcr0(uint64_t value) { xcr0_ = value; }

    int queries() const { return queries_; }
    int xcr0Reads() const { return xcr0Reads_; }

private:
    static void Query(void* context, uint32_t leaf, uint32_t subleaf, CpuidRecord* out);
    static uint64_t ReadXcr0(void* context);

    std::map<std::pair<uint32_t, uint32_t>, CpuidRecord> leaves_;
    uint64_t xcr0_ = 0x7;
    int queries_ = 0;
    int xcr0Reads_ = 0;
    imaging::CpuidSource source_;
};

}  // namespace imaging_test
