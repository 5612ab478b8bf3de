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

class ScriptGenerator {
public:
    explicit ScriptGenerator(uint32_t seed) : rng_(seed) {}

    std::vector<ULONG> next() {
        const size_t n = 1 + below(48);
        std::vector<ULONG> w(n);
        for (ULONG& x : w) x = word();
        return w;
    }

    std::vector<LONG> arguments() {
        std::vector<LONG> a(below(4));
        for (LONG& v : a) v = (LONG)immediate32();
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
    ULONG immediate32() { return below(2) ? below(16) : (ULONG)rng_(); }

    ULONG word() {
        ULONG opcode;
        switch (below(10)) {
        case 0: return 0;
        case 1: return (ULONG)rng_();
        case 2: return immediate32();           // operands and table entries
        case 3: opcode = 0x80 + below(16); break;  // hardware words, some undefined
        default: opcode = 1 + below(OpLastInstruction); break;
        }
        ULONG imm = immediate16();
        if (opcode == OpDelay) imm = 0;            // real waits only slow the run down
        if (opcode >= 0x80 && opcode <= 0x82 && below(2)) imm = 0;
        return scriptWord(opcode, imm);
    }

    std::mt19937 rng_;
};

TEST(ScriptFuzz, RandomScriptsEndWithAStatusAndStayInBounds) {
    RecordingCamera cam;
    cam.logLimit = 16;
    cam.replyBytes = 64;
    ScriptGenerator gen(20261214);
    for (int i = 0; i < 4000; ++i) {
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
