// The device-script interpreter: a small stack machine that runs the camera
// protocol. Every exchange with the bridge chip and the sensor is written as a
// DeviceScript (compiled into the driver as data) and run here on the device's
// one ScriptContext. Words with the top bit set are hardware words; the
// interpreter hands them to the USB device object, which turns them into
// vendor control requests.
//
// Calling pattern used everywhere: resetScriptStack, pushScriptArgument for
// each argument (first argument deepest), runDeviceScript, popScriptResult for
// each result (top first).
//
// Runs wait (delays, synchronous USB requests): call only at PASSIVE_LEVEL.
// The interpreter takes no lock; two runs on one context must not overlap.
// Callers that may meet other threads on a device (property handlers, the
// transport) go through runner.h, which holds the context's RunLock
// around reset, push, run and pop.
#pragma once

#include <ntddk.h>

struct UsbCameraDevice;

// A script: little-endian 32-bit words, opcode in the top byte, 16-bit
// immediate in the low half. The pair {word count, words} is also the shape of
// a script entry in the model tables.
struct DeviceScript {
    ULONG WordCount;
    const ULONG* Words;
};

constexpr USHORT ScriptDataStackDepth = 256;
constexpr USHORT ScriptReturnStackDepth = 8;
constexpr ULONG ScriptMaxWords = 65536;  // the word index is 16 bits wide
// Words one run may execute. The camera's scripts execute a few dozen; a
// script that loops past this stops instead of holding its caller forever.
constexpr ULONG ScriptMaxSteps = 65536;

// Allocated zero-filled ("KCNw") at device start and freed with the device's
// object bag; creation and destruction do nothing else.
struct ScriptContext {
    const ULONG* Script;                         // the script being run
    USHORT WordIndex;                            // index of the word being executed
    USHORT ReturnStack[ScriptReturnStackDepth];  // saved word indices of calls
    USHORT ReturnStackIndex;                     // top of the return stack; 8 = empty
    LONG DataStack[ScriptDataStackDepth];        // operand stack
    USHORT DataStackIndex;                       // top of the data stack; 256 = empty
    LONG FlagWord;                               // result of the last comparison or test
    BOOLEAN ExitFlag;                            // stop after the current word
    NTSTATUS Status;                             // result of the run; negative stops it
    UsbCameraDevice* Device;                     // receives the hardware words
    ULONG ScriptWordCount;                       // words of Script that may be read
    KMUTEX RunLock;                              // held by whoever owns the stack (runner.h)
};

// Word layout.
constexpr ULONG scriptOpcodeOf(ULONG word) { return word >> 24; }
constexpr ULONG scriptUnsignedImmediate(ULONG word) { return word & 0xFFFF; }
constexpr LONG scriptSignedImmediate(ULONG word) { return (LONG)(SHORT)(USHORT)(word & 0xFFFF); }
constexpr ULONG scriptWord(ULONG opcode, ULONG immediate) {
    return (opcode << 24) | (immediate & 0xFFFF);
}

// The opcodes. T is the top of the data stack, N the entry under it, F the
// flag word; U is the immediate zero-extended, I sign-extended, L the 32-bit
// word after the instruction.
enum ScriptOpcode : UCHAR {
    OpNop = 1,
    OpAdd = 2,             // N := N + T; pop
    OpSub = 3,             // N := N - T; pop
    OpNegate = 4,          // T := -T
    OpAnd = 5,             // N := N AND T; pop
    OpOr = 6,              // N := N OR T; pop
    OpXor = 7,             // N := N XOR T; pop
    OpNot = 8,             // T := NOT T
    OpShift = 9,           // N := N shifted by T (left if positive); pop
    OpMul = 10,            // N := N x T; pop
    OpDiv = 11,            // N := N / T, signed; pop
    OpCompare = 12,        // F := N - T
    OpTest = 13,           // F := N AND T
    OpAddU = 14,
    OpSubU = 15,
    OpAndU = 16,
    OpOrU = 17,
    OpXorU = 18,
    OpMulU = 19,
    OpDivU = 20,           // unsigned
    OpCompareU = 21,       // F := T - U
    OpTestU = 22,          // F := T AND U
    OpAddI = 23,
    OpSubI = 24,
    OpAndI = 25,
    OpOrI = 26,
    OpXorI = 27,
    OpShiftI = 28,         // T shifted by I (left if positive, arithmetic right if negative)
    OpMulI = 29,
    OpDivI = 30,           // signed
    OpCompareI = 31,       // F := T - I
    OpSubReverse = 32,     // N := T - N; pop
    OpShiftReverse = 33,   // N := T shifted by N; pop
    OpDivReverse = 34,     // N := T / N; pop
    OpSubReverseU = 35,    // T := U - T
    OpShiftReverseU = 36,  // T := U shifted by T
    OpDivReverseU = 37,    // T := U / T, signed
    OpSubReverseI = 38,
    OpShiftReverseI = 39,
    OpDivReverseI = 40,
    OpJump = 41,           // relative: target = P + I
    OpJumpIf = 42,         // 42-47: under the six conditions
    OpCall = 48,
    OpCallIf = 49,         // 49-54
    OpReturn = 55,
    OpReturnIf = 56,       // 56-61
    OpExit = 62,
    OpExitIf = 63,         // 63-68
    OpPushU = 69,
    OpPushI = 70,
    OpPop = 71,
    OpDropCount = 72,      // discard T AND 0xFFFF entries, T included
    OpAdjustStack = 73,    // data-stack index += I
    OpDup = 74,
    OpSwap = 75,
    OpFlagFromTop = 76,    // F := T
    OpMaskOr = 77,         // T := (T AND b0) OR b1
    OpShiftMask = 78,      // T := (T shifted by (signed) b0) AND b1
    OpShiftMaskOr = 79,    // as 78, then OR b2
    OpBytesLowOnTop = 80,  // x -> byte 3, byte 2, byte 1, byte 0 (top)
    OpHalvesLowOnTop = 81, // x -> high half, low half (top)
    OpBytesHighOnTop = 82, // x -> byte 0, byte 1, byte 2, byte 3 (top)
    OpHalvesHighOnTop = 83,// x -> low half, high half (top)
    OpDelay = 84,          // wait I x 100 ns
    OpCheckStatus = 85,    // F := T; pop; a negative value becomes the run's status
    OpAddL = 86,
    OpSubL = 87,
    OpAndL = 88,
    OpOrL = 89,
    OpXorL = 90,
    OpMulL = 91,
    OpDivL = 92,           // unsigned
    OpCompareL = 93,       // F := T - L
    OpTestL = 94,          // F := T AND L
    OpSubReverseL = 95,
    OpShiftReverseL = 96,  // logical right shift
    OpDivReverseL = 97,    // unsigned
    OpPushL = 98,
    OpSwitchCall = 99,
    OpSwitchJump = 100,
    OpRangeCall = 101,
    OpRangeJump = 102,
    OpLookup = 103,
    OpScale = 104,         // T := ((T - a) x m) / d + b, 64-bit intermediate
    OpLastInstruction = 104,
};

// The six conditions on F, in the order every conditional family uses.
enum ScriptCondition : UCHAR {
    IfZero = 0,
    IfNonZero = 1,
    IfPositive = 2,
    IfNonNegative = 3,
    IfNegative = 4,
    IfNonPositive = 5,
};

// Hardware words: the top bit set. The device decodes them.
enum ScriptHardwareWord : UCHAR {
    HwReadToStack = 0x80,    // header; reply into freshly reserved stack entries
    HwWriteInline = 0x81,    // header and inline data
    HwWriteTopValue = 0x82,  // as 0x81, wValue := low 16 bits of T (not popped)
    HwSetFunction = 0x83,    // template function code := U
    HwSetValueFromTop = 0x84,
    HwSetValue = 0x85,
    HwSetIndexFromTop = 0x86,
    HwSetIndex = 0x87,
    HwSetLengthFromTop = 0x88,
    HwSetLength = 0x89,
    HwTemplateIn = 0x8A,     // template request, device to host, buffer = stack from T up
    HwTemplateOut = 0x8B,    // template request, host to device, buffer = stack from T up
    HwLastWord = 0x8B,
};

// Stores the device, empties both stacks, clears flag, exit flag and status,
// and initialises the run lock.
NTSTATUS bindScriptContext(ScriptContext* Context, UsbCameraDevice* Device);

// Empties the data stack; nothing else changes.
VOID resetScriptStack(ScriptContext* Context);

// Pushes a script argument. A full stack ignores the push (the scripts take at
// most two arguments, so this only guards against misuse).
VOID pushScriptArgument(ScriptContext* Context, LONG Value);

// Pops and returns the top entry; an empty stack yields 0 and stays empty.
LONG popScriptResult(ScriptContext* Context);

// Runs a script from word 0 and returns its status: 0, a negative status left
// by the script for opcode 85, or STATUS_UNSUCCESSFUL for a malformed script
// (undefined opcode, stack overflow or underflow, division by zero, a read
// outside the script, more than ScriptMaxSteps words executed). The data stack
// is the script's input and output.
NTSTATUS runDeviceScript(ScriptContext* Context, const ULONG* Words, ULONG WordCount);
NTSTATUS runDeviceScript(ScriptContext* Context, const DeviceScript* Script);

// For the device's hardware-word decoder: the words Index .. Index + Count - 1
// of the running script, or nullptr when any of them lies outside it.
const ULONG* scriptWordsAt(const ScriptContext* Context, ULONG Index, ULONG Count);
