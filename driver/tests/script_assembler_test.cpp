// The script assembler: label arithmetic for jumps and table targets, and the
// mistakes it refuses (compile errors in the driver's constant scripts,
// exceptions when it runs here).
#include <gtest/gtest.h>

#include "script_test_support.h"

namespace {

// result = sum over k = n .. 1 of (k == 1 ? 1 : k == 2 ? 10 : 100)
void countdown(ScriptAssembler& a) {
    const ScriptLabel loop = a.label(), one = a.label(), two = a.label(), next = a.label(),
                      done = a.label();
    a.op(OpPushU, 0);
    a.op(OpSwap);  // result, n
    a.bind(loop);
    a.op(OpFlagFromTop);
    a.jumpIf(IfZero, done);
    a.switchJump({{1, one}, {2, two}});
    a.op(OpSwap);
    a.op(OpAddU, 100);
    a.jump(next);
    a.bind(one);
    a.op(OpSwap);
    a.op(OpAddU, 1);
    a.jump(next);
    a.bind(two);
    a.op(OpSwap);
    a.op(OpAddU, 10);
    a.bind(next);  // n, result
    a.op(OpSwap);
    a.op(OpSubU, 1);
    a.jump(loop);  // backward
    a.bind(done);
    a.op(OpPop);
    a.end();
}

TEST(ScriptAssembler, ResolvesForwardAndBackwardJumpsAndCaseTargets) {
    const std::vector<ULONG> words = assemble(countdown);
    ScriptRunner r;
    for (auto [n, expected] : {std::pair{0, 0}, {1, 1}, {2, 11}, {4, 211}}) {
        ASSERT_EQ(r.run(words, {n}), STATUS_SUCCESS);
        EXPECT_EQ(r.stack(), std::vector<LONG>{expected}) << n;
    }
}

TEST(ScriptAssembler, RefusesMalformedPrograms) {
    EXPECT_ANY_THROW(assemble([](ScriptAssembler& a) { a.jump(a.label()); a.end(); }));  // never bound
    EXPECT_ANY_THROW(assemble([](ScriptAssembler& a) { a.op(OpNop); }));                   // no end word
    EXPECT_ANY_THROW(assemble([](ScriptAssembler& a) { a.op(OpPushU, 0x10000); }));
    EXPECT_ANY_THROW(assemble([](ScriptAssembler& a) { a.opSigned(OpPushI, -32769); }));
    EXPECT_ANY_THROW(assemble([](ScriptAssembler& a) {
        const ScriptLabel l = a.label();
        a.bind(l);
        a.bind(l);
    }));
    EXPECT_ANY_THROW(assemble([](ScriptAssembler& a) { a.opLong(OpAddU, 1); }));  // not two words
    EXPECT_ANY_THROW(assemble([](ScriptAssembler& a) {
        a.request(HwWriteInline, SensorWriteRequest, 0, 0, 0x10, 4);  // inline data unsupported
    }));
}

}  // namespace
