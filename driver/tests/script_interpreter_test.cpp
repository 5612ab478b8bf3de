// The interpreter's arithmetic, stack, control flow and tables, and the
// malformed scripts that must stop with STATUS_UNSUCCESSFUL.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "script_test_support.h"

namespace {

// INT_MIN for the cases that wrap rather than trap: INT_MAX + 1, negating INT_MIN and INT_MIN / -1
// all give kMin.
constexpr LONG kMin = INT_MIN;

// The stack is compared whole, so an instruction that leaves extra or missing entries fails just
// as a wrong value does.
struct OpcodeCase {
    const char* name;
    std::vector<ULONG> words;   // the end word is appended
    std::vector<LONG> args;     // first deepest
    std::vector<LONG> expected; // top first
    // When present, FlagWord must equal it after the run. Compare and test leave the stack
    // unchanged and report only here: compare gives deeper minus top (3 against 5 is -2), and test
    // gives deeper AND top.
    std::optional<LONG> flag = std::nullopt;
};

// gtest prints parameters through this, so failures show the case name.
void PrintTo(const OpcodeCase& c, std::ostream* os) { *os << c.name; }

// DropCount pops a count from its low 16 bits (0x10001 acts as 1) and removes that many entries,
// itself included. A negative AdjustStack reserves entries and a positive one discards them.
// MaskOr keeps the top's bits under the operand's low byte and ORs in its high byte, so 0x35 with
// 0x400F gives 0x45. ShiftMask shifts by the low byte taken as signed, then masks with the high
// byte, so 0x8512 with 0xFFF8 gives 0x85. ShiftMaskOr also ORs in bits 16-23 of the word.
class OpcodeTest : public ::testing::TestWithParam<OpcodeCase> {};

// Resets the stack, then pushes the arguments in order, so the last one ends on top. Runs the
// words, then checks the whole stack and, if the case gives one, the flag.
TEST_P(OpcodeTest, LeavesTheExpectedStackAndFlag) {
    const OpcodeCase& c = GetParam();
    ScriptRunner r;
    std::vector<ULONG> words = c.words;
    // With the end word appended here, each case lists only its own instruction; a script without
    // it fails, as no_end_word shows.
    words.push_back(0);
    resetScriptStack(&r.context());
    for (LONG v : c.args) pushScriptArgument(&r.context(), v);
    ASSERT_EQ(runDeviceScript(&r.context(), words.data(), (ULONG)words.size()), STATUS_SUCCESS);
    EXPECT_EQ(r.stack(), c.expected);
    // The flag is checked only for cases that name one.
    if (c.flag) {
        EXPECT_EQ(r.context().FlagWord, *c.flag);
    }
}

// Each case: the words, the arguments (first deepest), the stack after (top first).
const OpcodeCase kOpcodeCases[] = {
    {"nop", {W(OpNop)}, {4}, {4}},
    {"add_wraps", {W(OpAdd)}, {INT_MAX, 1}, {kMin}},
    {"sub", {W(OpSub)}, {5, 7}, {-2}},
    {"negate_min_wraps", {W(OpNegate)}, {kMin}, {kMin}},
    {"and", {W(OpAnd)}, {0x0F0F, 0x00FF}, {0x000F}},
    {"or", {W(OpOr)}, {0x0F00, 0x00F0}, {0x0FF0}},
    {"xor", {W(OpXor)}, {0xFF, 0x0F}, {0xF0}},
    {"not", {W(OpNot)}, {0}, {-1}},
    {"shift_left", {W(OpShift)}, {1, 4}, {16}},
    {"shift_right_arithmetic", {W(OpShift)}, {-16, -2}, {-4}},
    {"shift_count_modulo_32", {W(OpShift)}, {1, 33}, {2}},
    {"shift_by_zero", {W(OpShift)}, {7, 0}, {7}},
    {"mul_low_32_bits", {W(OpMul)}, {0x10001, 0x10000}, {0x10000}},
    {"div_truncates_toward_zero", {W(OpDiv)}, {-7, 2}, {-3}},
    {"div_min_by_minus_one_wraps", {W(OpDiv)}, {kMin, -1}, {kMin}},
    {"compare_sets_flag_pops_nothing", {W(OpCompare)}, {3, 5}, {5, 3}, -2},
    {"test_sets_flag", {W(OpTest)}, {0x30, 0x20}, {0x20, 0x30}, 0x20},
    {"add_u", {W(OpAddU, 0xFFFF)}, {1}, {0x10000}},
    {"sub_u", {W(OpSubU, 2)}, {1}, {-1}},
    {"and_u_clears_upper_half", {W(OpAndU, 0xFFFF)}, {-1}, {0xFFFF}},
    {"or_u", {W(OpOrU, 0x8000)}, {1}, {0x8001}},
    {"xor_u", {W(OpXorU, 0xFFFF)}, {0xFF}, {0xFF00}},
    {"mul_u", {W(OpMulU, 0xFFFF)}, {2}, {0x1FFFE}},
    {"div_u_is_unsigned", {W(OpDivU, 2)}, {-2}, {0x7FFFFFFF}},
    {"compare_u", {W(OpCompareU, 0x8500)}, {0x8500}, {0x8500}, 0},
    {"test_u", {W(OpTestU, 0x20)}, {0x28}, {0x28}, 0x20},
    {"add_i", {Ws(OpAddI, -1)}, {0}, {-1}},
    {"sub_i", {Ws(OpSubI, -1)}, {0}, {1}},
    {"and_i_keeps_upper_half", {Ws(OpAndI, -2)}, {-1}, {-2}},
    {"or_i", {Ws(OpOrI, -256)}, {0x12}, {-256 | 0x12}},
    {"xor_i", {Ws(OpXorI, -1)}, {0}, {-1}},
    {"shift_i_left", {Ws(OpShiftI, 8)}, {0x12}, {0x1200}},
    {"shift_i_right_arithmetic", {Ws(OpShiftI, -4)}, {-256}, {-16}},
    {"shift_i_zero", {Ws(OpShiftI, 0)}, {-3}, {-3}},
    {"mul_i", {Ws(OpMulI, -3)}, {5}, {-15}},
    {"div_i_signed", {Ws(OpDivI, -2)}, {7}, {-3}},
    {"compare_i", {Ws(OpCompareI, -1)}, {-1}, {-1}, 0},
    {"sub_reverse", {W(OpSubReverse)}, {5, 7}, {2}},
    {"shift_reverse", {W(OpShiftReverse)}, {2, 3}, {12}},
    {"shift_reverse_zero_count", {W(OpShiftReverse)}, {0, 3}, {3}},
    {"shift_reverse_right", {W(OpShiftReverse)}, {-1, -8}, {-4}},
    {"div_reverse", {W(OpDivReverse)}, {2, 7}, {3}},
    {"sub_reverse_u", {W(OpSubReverseU, 10)}, {3}, {7}},
    {"shift_reverse_u", {W(OpShiftReverseU, 3)}, {2}, {12}},
    {"shift_reverse_u_zero_count", {W(OpShiftReverseU, 3)}, {0}, {3}},
    {"shift_reverse_u_right", {W(OpShiftReverseU, 0x80)}, {-4}, {8}},
    {"div_reverse_u_signed", {W(OpDivReverseU, 10)}, {-3}, {-3}},
    {"sub_reverse_i", {Ws(OpSubReverseI, -1)}, {1}, {-2}},
    {"shift_reverse_i", {Ws(OpShiftReverseI, -1)}, {4}, {-16}},
    {"shift_reverse_i_zero_count", {Ws(OpShiftReverseI, -5)}, {0}, {-5}},
    {"shift_reverse_i_right_arithmetic", {Ws(OpShiftReverseI, -64)}, {-2}, {-16}},
    {"div_reverse_i", {Ws(OpDivReverseI, -9)}, {2}, {-4}},
    {"push_u_zero_extends", {W(OpPushU, 0xFFFF)}, {}, {0xFFFF}},
    {"push_i_sign_extends", {W(OpPushI, 0xFFFF)}, {}, {-1}},
    {"pop", {W(OpPop)}, {1, 2}, {1}},
    {"drop_count_one_removes_only_t", {W(OpDropCount)}, {7, 8, 1}, {8, 7}},
    {"drop_count_three", {W(OpDropCount)}, {7, 8, 3}, {}},
    {"drop_count_uses_low_half", {W(OpDropCount)}, {7, 0x10001}, {7}},
    {"adjust_stack_reserves", {Ws(OpAdjustStack, -3), Ws(OpAdjustStack, 3)}, {5}, {5}},
    {"adjust_stack_discards", {Ws(OpAdjustStack, 2)}, {1, 2, 3}, {1}},
    {"dup", {W(OpDup)}, {9}, {9, 9}},
    {"swap", {W(OpSwap)}, {1, 2}, {1, 2}},
    {"flag_from_top", {W(OpFlagFromTop)}, {-5}, {-5}, -5},
    {"mask_or", {W(OpMaskOr, 0x400F)}, {0x35}, {0x45}},
    {"shift_mask_right", {W(OpShiftMask, 0xFFF8)}, {0x8512}, {0x85}},
    {"shift_mask_no_shift", {W(OpShiftMask, 0x0F00)}, {0x35}, {0x05}},
    {"shift_mask_left", {W(OpShiftMask, 0xF004)}, {0x0F}, {0xF0}},
    {"shift_mask_or", {W(OpShiftMaskOr, 0x0F00) | (0x40u << 16)}, {0x35}, {0x45}},
    {"bytes_low_on_top", {W(OpBytesLowOnTop)}, {0x11223344}, {0x44, 0x33, 0x22, 0x11}},
    {"halves_low_on_top", {W(OpHalvesLowOnTop)}, {0x11223344}, {0x3344, 0x1122}},
    {"bytes_high_on_top", {W(OpBytesHighOnTop)}, {0x11223344}, {0x11, 0x22, 0x33, 0x44}},
    {"halves_high_on_top", {W(OpHalvesHighOnTop)}, {0x11223344}, {0x1122, 0x3344}},
    {"delay_zero_and_negative", {Ws(OpDelay, 0), Ws(OpDelay, -5)}, {1}, {1}},
    {"delay_positive_waits", {Ws(OpDelay, 10)}, {1}, {1}},
    {"add_l", {W(OpAddL), 0x80000000}, {1}, {(LONG)0x80000001}},
    {"sub_l", {W(OpSubL), 2}, {1}, {-1}},
    {"and_l", {W(OpAndL), 0xFFFF0000}, {0x12345678}, {0x12340000}},
    {"or_l", {W(OpOrL), 0x00010000}, {1}, {0x10001}},
    {"xor_l", {W(OpXorL), 0xFFFFFFFF}, {0}, {-1}},
    {"mul_l", {W(OpMulL), 0x10000}, {0x10000}, {0}},
    {"div_l_unsigned", {W(OpDivL), 0x10}, {-1}, {0x0FFFFFFF}},
    {"compare_l", {W(OpCompareL), 10}, {3}, {3}, -7},
    {"test_l", {W(OpTestL), 0xFF000000}, {0x12000000}, {0x12000000}, 0x12000000},
    {"sub_reverse_l", {W(OpSubReverseL), 10}, {3}, {7}},
    {"shift_reverse_l_logical", {W(OpShiftReverseL), 0x80000000}, {-4}, {0x08000000}},
    {"shift_reverse_l_zero_count", {W(OpShiftReverseL), 0x1234}, {0}, {0x1234}},
    {"shift_reverse_l_left", {W(OpShiftReverseL), 3}, {4}, {48}},
    {"div_reverse_l_unsigned", {W(OpDivReverseL), 0xFFFFFFFF}, {0x10}, {0x0FFFFFFF}},
    {"push_l", {W(OpPushL), 0xC0000001}, {}, {(LONG)0xC0000001}},
    {"lookup_hit", {W(OpLookup, 1), 0xEF1096B1, 0x13200000}, {(LONG)0xEF1096B1}, {0, 0x13200000}},
    {"lookup_miss", {W(OpLookup, 1), 0xEF1096B1, 0x13200000}, {5}, {(LONG)0xC0000001, 5}},
    {"lookup_first_match_wins", {W(OpLookup, 2), 5, 1, 5, 2}, {5}, {0, 1}},
    {"scale_worked_case", {W(OpScale), 1520, 1333333, 666667, 0}, {1000000}, {379}},
    {"scale_adds_b", {W(OpScale), 3, 2, 1, 100}, {5}, {106}},
    {"scale_uses_64_bit_product", {W(OpScale), 0xFFFFFFFF, 0xFFFFFFFF, 0, 0}, {-1}, {-1}},
    {"scale_signed_divisor", {W(OpScale), 10, (ULONG)-5, 0, 0}, {10}, {-20}},
    {"scale_wraps_below_a", {W(OpScale), 1, 1, 5, 0}, {4}, {-1}},
};

INSTANTIATE_TEST_SUITE_P(Opcodes, OpcodeTest, ::testing::ValuesIn(kOpcodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ----- run loop ----------------------------------------------------------------

TEST(RunLoop, SingleEndWordReturnsZeroAndLeavesTheStack) {
    // A lone end word succeeds and leaves the arguments in place, the last one pushed on top.
    ScriptRunner r;
    EXPECT_EQ(r.run(std::vector<ULONG>{0}, {1, 2}), STATUS_SUCCESS);
    EXPECT_EQ(r.stack(), (std::vector<LONG>{2, 1}));
}

// A bare 0x00000001 and every opcode from 105 up to 0x7F are rejected, and WordIndex stays at 0,
// the rejected word.
TEST(RunLoop, UndefinedOpcodesStopWithUnsuccessful) {
    ScriptRunner r;
    EXPECT_EQ(r.run(std::vector<ULONG>{0x00000001, 0}), STATUS_UNSUCCESSFUL);
    for (ULONG op = 105; op < 0x80; ++op) {
        EXPECT_EQ(r.run(std::vector<ULONG>{W(op), 0}), STATUS_UNSUCCESSFUL) << op;
        EXPECT_EQ(r.context().WordIndex, 0) << op;
    }
}

// Exit succeeds and leaves WordIndex on the exit word itself, so the push after it never runs.
TEST(RunLoop, ExitStopsWithoutAdvancing) {
    ScriptRunner r;
    EXPECT_EQ(r.run({W(OpPushU, 1), W(OpExit), W(OpPushU, 2), 0}), STATUS_SUCCESS);
    EXPECT_EQ(r.stack(), std::vector<LONG>{1});
    EXPECT_EQ(r.context().WordIndex, 1);
}

// Unlike Exit, a taken conditional exit first moves past its own word, so WordIndex is 2. With
// flag 0, IfNegative does not hold and the push runs.
TEST(RunLoop, ConditionalExitAdvancesAndStopsOnlyWhenTheConditionHolds) {
    ScriptRunner r;
    const std::vector<ULONG> script = {W(OpFlagFromTop), W(exitIfOp(IfNegative)), W(OpPushU, 9), 0};
    EXPECT_EQ(r.run(script, {-1}), STATUS_SUCCESS);
    EXPECT_EQ(r.stack(), std::vector<LONG>{-1});
    EXPECT_EQ(r.context().WordIndex, 2);
    EXPECT_EQ(r.run(script, {0}), STATUS_SUCCESS);
    EXPECT_EQ(r.stack(), (std::vector<LONG>{9, 0}));
}

// The previous run's ExitFlag does not stop the next one. runDeviceScript called directly keeps
// the data stack and FlagWord but empties the return stack.
TEST(RunLoop, RunStartsAfreshButKeepsStackAndFlag) {
    ScriptRunner r;
    ASSERT_EQ(r.run({W(OpPushU, 3), W(OpFlagFromTop), W(OpExit)}), STATUS_SUCCESS);
    EXPECT_TRUE(r.context().ExitFlag);
    ASSERT_EQ(runDeviceScript(&r.context(), std::vector<ULONG>{W(OpNop), 0}.data(), 2), STATUS_SUCCESS);
    EXPECT_EQ(r.stack(), std::vector<LONG>{3});
    EXPECT_EQ(r.context().FlagWord, 3);
    EXPECT_EQ(r.context().ReturnStackIndex, ScriptReturnStackDepth);
}

// CheckStatus pops the top. A negative value ends the run with that value as its status; any other
// value lets the run continue with FlagWord set to it.
TEST(RunLoop, CheckStatusStopsWithANegativeValue) {
    ScriptRunner r;
    EXPECT_EQ(r.run({W(OpCheckStatus), W(OpPushU, 1), 0}, {(LONG)0xC0000120}), (NTSTATUS)0xC0000120);
    EXPECT_TRUE(r.stack().empty());
    EXPECT_EQ(r.run({W(OpCheckStatus), W(OpPushU, 1), 0}, {7}), STATUS_SUCCESS);
    EXPECT_EQ(r.stack(), std::vector<LONG>{1});
    EXPECT_EQ(r.context().FlagWord, 7);
}

// A lookup miss keeps the key and pushes STATUS_UNSUCCESSFUL above it, which CheckStatus returns,
// so the key is all that remains.
TEST(RunLoop, LookupMissFollowedByCheckStatusFails) {
    ScriptRunner r;
    EXPECT_EQ(r.run({W(OpLookup, 1), 0xEF1096B1, 0x13200000, W(OpCheckStatus), W(OpPushU, 1), 0}, {5}),
              STATUS_UNSUCCESSFUL);
    EXPECT_EQ(r.stack(), std::vector<LONG>{5});
}

// Operand words are skipped even when they look like the end word or an undefined opcode. TestL
// pops nothing, which is why 0xFF stays under the pushed 1.
TEST(RunLoop, TwoWordInstructionOperandIsNeverExecuted) {
    ScriptRunner r;
    // The operand of 94 is 0 (the end word) and then an undefined opcode.
    EXPECT_EQ(r.run({W(OpTestL), 0, W(OpTestL), W(120), W(OpPushU, 1), 0}, {0xFF}), STATUS_SUCCESS);
    EXPECT_EQ(r.stack(), (std::vector<LONG>{1, 0xFF}));
}

// ----- jumps, calls, returns ----------------------------------------------------

TEST(ControlFlow, ConditionFamiliesFollowTheSixConditions) {
    // In each family, condition k in the order =0, !=0, >0, >=0, <0, <=0.
    const bool expected[6][3] = {
        // F = -1, 0, 1
        {false, true, false}, {true, false, true}, {false, false, true},
        {false, true, true},  {true, false, false}, {true, true, false},
    };
    ScriptRunner r;
    for (ULONG k = 0; k < 6; ++k) {
        for (int f = -1; f <= 1; ++f) {
            const bool taken = expected[k][f + 1];
            // jump over a push
            EXPECT_EQ(r.run({W(OpFlagFromTop), W(OpPop), W(jumpIfOp(k), 2), W(OpPushU, 1), 0}, {f}),
                      STATUS_SUCCESS);
            // Offset 2 from word 2 lands on the end word at 4, so an empty stack means the jump
            // was taken.
            EXPECT_EQ(r.stack().empty(), taken) << "jump " << k << " F=" << f;
            // call a routine that pushes 7; the call returns to the end word
            EXPECT_EQ(r.run({W(OpFlagFromTop), W(OpPop), W(callIfOp(k), 2), 0, W(OpPushU, 7), W(OpReturn)},
                            {f}),
                          STATUS_SUCCESS);
            // The call enters word 4, pushes 7 and returns to the end word at 3, so the stack is
            // empty only when the call was not taken.
            EXPECT_EQ(r.stack().empty(), !taken) << "call " << k << " F=" << f;
            // a conditional return inside a routine skips the push after it
            EXPECT_EQ(r.run({W(OpFlagFromTop), W(OpPop), W(OpCall, 2), 0, W(returnIfOp(k)), W(OpPushU, 7),
                             W(OpReturn)},
                            {f}),
                      STATUS_SUCCESS);
            // A taken conditional return goes back to word 3 before the push at word 5.
            EXPECT_EQ(r.stack().empty(), taken) << "return " << k << " F=" << f;
            // a conditional exit stops before the push
            EXPECT_EQ(r.run({W(OpFlagFromTop), W(OpPop), W(exitIfOp(k)), W(OpPushU, 1), 0}, {f}),
                      STATUS_SUCCESS);
            EXPECT_EQ(r.stack().empty(), taken) << "exit " << k << " F=" << f;
        }
    }
}

// With {0, 4}, the counter 4 is on top and the pass count under it. The jump at word 5 goes back
// by 5 to word 0 while the counter is nonzero, so four passes leave {0, 4}.
TEST(ControlFlow, BackwardJumpLoops) {
    ScriptRunner r;
    // counter on the stack: decrement until zero, counting iterations in a second entry
    const std::vector<ULONG> loop = {
        W(OpSwap), W(OpAddU, 1), W(OpSwap),  // ++iterations (under the counter)
        W(OpSubU, 1), W(OpFlagFromTop),      // --counter
        Ws(jumpIfOp(IfNonZero), -5), 0,
    };
    EXPECT_EQ(r.run(loop, {0, 4}), STATUS_SUCCESS);
    EXPECT_EQ(r.stack(), (std::vector<LONG>{0, 4}));
}

// Offset 1 targets the next word, so the push runs whether or not the jump is taken.
TEST(ControlFlow, JumpByOneGoesToTheNextWordEitherWay) {
    ScriptRunner r;
    for (LONG f : {0, 1}) {
        EXPECT_EQ(r.run({W(OpFlagFromTop), W(jumpIfOp(IfZero), 1), W(OpPushU, 5), 0}, {f}), STATUS_SUCCESS);
        EXPECT_EQ(r.stack(), (std::vector<LONG>{5, f}));
    }
}

// A target is the jump word's index plus its signed offset, wrapped to 16 bits; the script fills
// ScriptMaxWords so that index 65535 exists.
TEST(ControlFlow, JumpTargetsWrapModulo65536) {
    std::vector<ULONG> w(ScriptMaxWords, W(OpNop));
    w[0] = Ws(OpJump, -1);      // 0 - 1 -> 65535
    w[1] = W(120);              // never executed
    w[65535] = W(OpJump, 3);    // 65535 + 3 -> 2
    w[2] = W(OpPushU, 7);
    w[3] = 0;
    ScriptRunner r;
    EXPECT_EQ(r.run(w), STATUS_SUCCESS);
    EXPECT_EQ(r.stack(), std::vector<LONG>{7});
}

// The operand counts key/offset pairs, and each offset is relative to its key's own word. E is the
// first word after the table. No table opcode pops the key, so it stays at the bottom of every
// result.
TEST(ControlFlow, SwitchAndRangeTables) {
    ScriptRunner r;
    auto script = [](ULONG opcode) {
        // table of two pairs at words 1-4; E = 5; case bodies at 7 and 9
        return std::vector<ULONG>{W(opcode, 2), 10, 6, 20, 6, W(OpPushU, 0xE), 0,
                                  W(OpPushU, 0xA), W(OpReturn), W(OpPushU, 0xB), W(OpReturn)};
    };
    // switch with jump: 10 -> word 1 + 6 = 7 (push A, then a return with nothing to return to)
    EXPECT_EQ(r.run(script(OpSwitchJump), {10}), STATUS_UNSUCCESSFUL);
    // SwitchJump pushes no return address, so the Return at word 8 fails after A has been pushed.
    EXPECT_EQ(r.stack(), (std::vector<LONG>{0xA, 10}));
    // switch with call returns to E
    EXPECT_EQ(r.run(script(OpSwitchCall), {20}), STATUS_SUCCESS);
    EXPECT_EQ(r.stack(), (std::vector<LONG>{0xE, 0xB, 20}));
    EXPECT_EQ(r.run(script(OpSwitchCall), {15}), STATUS_SUCCESS);  // no match: continue at E
    EXPECT_EQ(r.stack(), (std::vector<LONG>{0xE, 15}));
    // range: the first key >= x, signed
    EXPECT_EQ(r.run(script(OpRangeCall), {15}), STATUS_SUCCESS);
    // Range picks the first key at or above x by signed comparison: 20 for 15, so case B runs,
    // then E.
    EXPECT_EQ(r.stack(), (std::vector<LONG>{0xE, 0xB, 15}));
    EXPECT_EQ(r.run(script(OpRangeCall), {-100}), STATUS_SUCCESS);
    EXPECT_EQ(r.stack(), (std::vector<LONG>{0xE, 0xA, -100}));
    EXPECT_EQ(r.run(script(OpRangeCall), {21}), STATUS_SUCCESS);
    // 21 is above every key, so no case runs.
    EXPECT_EQ(r.stack(), (std::vector<LONG>{0xE, 21}));
    // a call whose target is E itself pushes no return address
    EXPECT_EQ(r.run({W(OpSwitchCall, 1), 1, 2, W(OpReturn), 0}, {1}), STATUS_UNSUCCESSFUL);
}

// ----- mended faults ---------------------------------------------------------------

struct FaultCase {
    const char* name;
    std::vector<ULONG> words;
    std::vector<LONG> args;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class MalformedScriptTest : public ::testing::TestWithParam<FaultCase> {};

// Besides returning the status, a failing run must leave both stack indices within their depths.
TEST_P(MalformedScriptTest, StopsWithUnsuccessful) {
    ScriptRunner r;
    resetScriptStack(&r.context());
    for (LONG v : GetParam().args) pushScriptArgument(&r.context(), v);
    const auto& w = GetParam().words;
    EXPECT_EQ(runDeviceScript(&r.context(), w.data(), (ULONG)w.size()), STATUS_UNSUCCESSFUL);
    EXPECT_LE(r.context().DataStackIndex, ScriptDataStackDepth);
    EXPECT_LE(r.context().ReturnStackIndex, ScriptReturnStackDepth);
}

// n pushes of 1 followed by the end word; 256 of them fill the data stack exactly.
std::vector<ULONG> pushes(int n) {
    std::vector<ULONG> w(n, W(OpPushU, 1));
    w.push_back(0);
    return w;
}

// These cases exhaust stack room, pop more than is there, divide by zero, reach past the script or
// overflow the return stack. split_bytes_without_room fails because four bytes replace one value,
// needing three free slots when only two remain.
const FaultCase kFaultCases[] = {
    {"data_stack_overflow", pushes(257), {}},
    {"dup_on_full_stack", [] { auto w = pushes(256); w.insert(w.end() - 1, W(OpDup)); return w; }(), {}},
    {"split_bytes_without_room", [] { auto w = pushes(254); w.insert(w.end() - 1, W(OpBytesLowOnTop)); return w; }(), {}},
    {"pop_empty", {W(OpPop), 0}, {}},
    {"add_with_one_entry", {W(OpAdd), 0}, {1}},
    {"immediate_op_on_empty", {W(OpAddU, 1), 0}, {}},
    {"check_status_on_empty", {W(OpCheckStatus), 0}, {}},
    {"drop_count_beyond_stack", {W(OpDropCount), 0}, {1, 3}},
    {"adjust_beyond_bottom", {Ws(OpAdjustStack, 2), 0}, {1}},
    {"adjust_below_zero", {Ws(OpAdjustStack, -257), 0}, {}},
    {"lookup_on_full_stack", [] { auto w = pushes(256); w.insert(w.end() - 1, W(OpLookup, 0)); return w; }(), {}},
    {"return_stack_overflow", {W(OpCall, 0), 0}, {}},
    {"return_with_empty_stack", {W(OpReturn), 0}, {}},
    {"div_by_zero_11", {W(OpDiv), 0}, {1, 0}},
    {"div_by_zero_20", {W(OpDivU, 0), 0}, {1}},
    {"div_by_zero_30", {W(OpDivI, 0), 0}, {1}},
    {"div_by_zero_34", {W(OpDivReverse), 0}, {0, 1}},
    {"div_by_zero_37", {W(OpDivReverseU, 5), 0}, {0}},
    {"div_by_zero_40", {W(OpDivReverseI, 5), 0}, {0}},
    {"div_by_zero_92", {W(OpDivL), 0, 0}, {1}},
    {"div_by_zero_97", {W(OpDivReverseL), 5, 0}, {0}},
    {"div_by_zero_104", {W(OpScale), 1, 0, 0, 0, 0}, {1}},
    {"no_end_word", {W(OpNop)}, {}},
    {"jump_past_the_end", {W(OpJump, 5), 0}, {}},
    {"jump_backward_wraps_out_of_script", {Ws(OpJump, -1), 0}, {}},
    {"long_operand_past_the_end", {W(OpPushL)}, {}},
    {"table_past_the_end", {W(OpLookup, 2), 1, 2, 3}, {1}},
    {"switch_past_the_end", {W(OpSwitchJump, 1), 1}, {1}},
    {"scale_past_the_end", {W(OpScale), 1, 1, 0}, {1}},
    {"hardware_word_without_device", {0x81000000, 0x17, 0x0002, 0x0012, 0}, {}},
};

INSTANTIATE_TEST_SUITE_P(MendedFaults, MalformedScriptTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each OpCall with offset 1 calls the word after it, so n words nest n calls. Eight fill the
// return stack (index 0), and the ninth has no room.
TEST(MendedFaults, NestedCallsUpToEightSucceedAndTheNinthFails) {
    auto nested = [](int depth) {  // each call calls the next word; the innermost exits
        std::vector<ULONG> w(depth, W(OpCall, 1));
        w.push_back(W(OpExit));
        return w;
    };
    ScriptRunner r;
    EXPECT_EQ(r.run(nested(8)), STATUS_SUCCESS);
    EXPECT_EQ(r.context().ReturnStackIndex, 0);
    EXPECT_EQ(r.run(nested(9)), STATUS_UNSUCCESSFUL);
}

// An empty stack pops as 0 without moving the index. Pushes past the 256th are ignored, so the top
// is 255, the last value that fit.
TEST(MendedFaults, PopOnEmptyStackYieldsZeroAndPushOnFullStackIsIgnored) {
    ScriptRunner r;
    resetScriptStack(&r.context());
    EXPECT_EQ(popScriptResult(&r.context()), 0);
    EXPECT_EQ(r.context().DataStackIndex, ScriptDataStackDepth);
    for (int i = 0; i < 300; ++i) pushScriptArgument(&r.context(), i);
    EXPECT_EQ(r.context().DataStackIndex, 0);
    EXPECT_EQ(popScriptResult(&r.context()), 255);
}

// The first script jumps to itself forever and the second holds only nops, with no end word, so
// both stop only when the step budget runs out.
TEST(MendedFaults, RunawayScriptsStopAfterTheStepBudget) {
    ScriptRunner r;
    EXPECT_EQ(r.run(std::vector<ULONG>{W(OpJump, 0)}), STATUS_UNSUCCESSFUL);
    // Longer than the word index: after word 65535 the index wraps to 0.
    EXPECT_EQ(r.run(std::vector<ULONG>(70000, W(OpNop))), STATUS_UNSUCCESSFUL);
}

}  // namespace
