// Random word sequences on the interpreter with the recording camera below:
// whatever a script holds, a run ends with a status and leaves the context's
// indices inside their stacks. Under the asan preset any read or write
// outside the script (held in a buffer of exactly its size) or the context
// faults.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "recording_camera.h"
#include "script_test_support.h"

namespace {

// Mostly well-formed instructions with random operands, so that runs get
// past the first words: tables with nearby targets, scale operands (d may be
// 0), request headers with random fields and lengths, template words; mixed
// with raw random words and end words.
class ScriptGenerator {
public:
    explicit ScriptGenerator(uint32_t seed) : rng_(seed) {}

    std::vector<ULONG> next() {
        std::vector<ULONG> w;
        const size_t target = 1 + below(64);
        while (w.size() < target) instruction(w);
        return w;
    }

    std::vector<LONG> arguments() {
        std::vector<LONG> a(below(4));
        for (LONG& v : a) v = (LONG)value();
        return a;
    }

private:
    ULONG below(ULONG n) { return std::uniform_int_distribution<ULONG>(0, n - 1)(rng_); }

    // Small values make jumps, tables and lengths land near the script.
    ULONG immediate16() {
        switch (below(4)) {
        case 0: return below(8);
        case 1: return (ULONG)-(LONG)(1 + below(8)) & 0xFFFF;
        case 2: return below(0x100);
        default: return below(0x10000);
        }
    }
    ULONG value() { return below(2) ? below(16) : (ULONG)rng_(); }

    void instruction(std::vector<ULONG>& w) {
        switch (below(12)) {
        case 0: w.push_back(0); return;
        case 1: w.push_back((ULONG)rng_()); return;
        case 2: {  // table
            const ULONG op = OpSwitchCall + below(5), n = below(5);
            w.push_back(scriptWord(op, n));
            for (ULONG k = 0; k < n; ++k) {
                w.push_back(below(3) ? below(8) : (ULONG)rng_());
                w.push_back(below(4) ? 1 + below(2 * n + 6) : immediate16());
            }
            return;
        }
        case 3:  // scale
            w.push_back(scriptWord(OpScale, 0));
            for (int k = 0; k < 4; ++k) w.push_back(value());
            return;
        case 4: {  // request with an inline header
            const ULONG hw = 0x80 + below(3);
            const ULONG length = below(3) ? below(2) : below(12);
            const ULONG flags = below(3) == 0 ? below(4) : (hw == 0x80 ? 3 : 0);
            const ULONG request = below(3) ? 0x02 + below(10) : below(256);
            w.push_back(scriptWord(hw, immediate16()));
            w.push_back(0x17u | (flags << 16));
            w.push_back(request | (below(0x100) << 16));
            w.push_back(below(0x40) | (length << 16));
            if (hw != 0x80)
                for (ULONG k = 0; k < (length + 3) / 4; ++k) w.push_back((ULONG)rng_());
            return;
        }
        case 5:  // template words and undefined hardware words
            w.push_back(scriptWord(0x83 + below(13), below(2) ? below(12) : immediate16()));
            return;
        case 6:  // two-word instruction
            w.push_back(scriptWord(OpAddL + below(13), 0));
            w.push_back(value());
            return;
        default: {
            const ULONG op = 1 + below(OpLastInstruction);
            // Real waits only slow the run down.
            w.push_back(scriptWord(op, op == OpDelay ? 0 : immediate16()));
            return;
        }
        }
    }

    std::mt19937 rng_;
};

TEST(ScriptFuzz, RandomScriptsEndWithAStatusAndStayInBounds) {
    RecordingCamera cam;
    cam.logLimit = 16;
    cam.replyBytes = 64;
    ScriptGenerator gen(20261214);
    for (int i = 0; i < 20000; ++i) {
        const std::vector<ULONG> words = gen.next();
        // Exactly the script's size on the heap, so reading past it faults.
        std::unique_ptr<ULONG[]> script(new ULONG[words.size()]);
        std::copy(words.begin(), words.end(), script.get());
        const std::vector<LONG> args = gen.arguments();
        resetScriptStack(&cam.context());
        for (LONG a : args) pushScriptArgument(&cam.context(), a);
        cam.failWith = (i % 7 == 0) ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
        cam.clearLog();

        const NTSTATUS status = runDeviceScript(&cam.context(), script.get(), (ULONG)words.size());
        ASSERT_LE(status, 0) << "script " << i;
        ASSERT_LE(cam.context().DataStackIndex, ScriptDataStackDepth) << "script " << i;
        ASSERT_LE(cam.context().ReturnStackIndex, ScriptReturnStackDepth) << "script " << i;
        ASSERT_EQ(cam.context().Script, script.get());
    }
}

}  // namespace
