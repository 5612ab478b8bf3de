// The device-script interpreter's run loop and opcodes.
//
// Every opcode checks what it needs before it touches anything: the entries it
// pops or reads, the room for what it pushes, the words it reads after itself.
// A script that would leave its two stacks or its own words stops with
// STATUS_UNSUCCESSFUL instead, so no script content can make the driver read
// or write outside the context and the script.
#include "scripts/interpreter.h"

#include <ntddk.h>

#include "usb/camera_device.h"

namespace {

// Shifts by a signed count taken modulo 32: left when positive, right when
// negative (arithmetic or logical), unchanged when zero.
LONG shiftBy(LONG value, LONG count, bool arithmeticRight) {
    // The ULONG casts make the left shift defined for negative values. A count of 32 masks to 0
    // and leaves the value as it was, and 33 shifts by 1.
    if (count > 0) return (LONG)((ULONG)value << ((ULONG)count & 31));
    if (count < 0) {
        // Negating through ULONG keeps INT_MIN defined: count -8 shifts right by 8, and -33 masks
        // to 1.
        const ULONG n = (0u - (ULONG)count) & 31;
        return arithmeticRight ? (value >> n) : (LONG)((ULONG)value >> n);
    }
    return value;
}

// Signed 32-bit division truncated toward zero. The one overflowing quotient
// (INT_MIN / -1) wraps like the rest of the machine's arithmetic instead of
// trapping.
bool divideSigned(LONG n, LONG d, LONG* q) {
    // On a zero divisor this returns false and leaves *q unchanged, and every caller turns that
    // into STATUS_UNSUCCESSFUL.
    if (d == 0) return false;
    *q = (d == -1) ? (LONG)(0u - (ULONG)n) : n / d;
    return true;
}

// The unsigned quotient is stored as LONG, so 0xFFFFFFFF / 2 gives 0x7FFFFFFF.
bool divideUnsigned(ULONG n, ULONG d, LONG* q) {
    if (d == 0) return false;
    *q = (LONG)(n / d);
    return true;
}

// condition is the opcode minus the first opcode of its conditional group, and it is tested
// against the flag word. Any value other than the five named ones takes the last case.
bool conditionHolds(ULONG condition, LONG f) {
    switch (condition) {
    case IfZero: return f == 0;
    case IfNonZero: return f != 0;
    case IfPositive: return f > 0;
    case IfNonNegative: return f >= 0;
    case IfNegative: return f < 0;
    default: return f <= 0;  // IfNonPositive
    }
}

// One run's view of the context with checked stack access.
class Machine {
public:
    // The machine holds no state of its own: stack indices and the flag live in the context, so
    // they persist between runs.
    explicit Machine(ScriptContext* c) : c_(c) {}

    // Both stacks grow downward, so an index equal to the depth means empty and 0 means full. If
    // the depth were 16, an index of 13 would mean three entries.
    ULONG entries() const { return ScriptDataStackDepth - c_->DataStackIndex; }
    bool has(ULONG n) const { return entries() >= n; }
    bool room(ULONG n) const { return c_->DataStackIndex >= n; }
    // top, next, push and pop do no checks, so every opcode calls has or room first.
    LONG& top() { return c_->DataStack[c_->DataStackIndex]; }
    LONG& next() { return c_->DataStack[c_->DataStackIndex + 1]; }
    void pop() { ++c_->DataStackIndex; }
    void push(LONG v) { c_->DataStack[--c_->DataStackIndex] = v; }

    // A return-stack index of 0 means the stack is full, so deep or recursive calls fail here and
    // stop the run.
    bool callTo(USHORT returnIndex, USHORT target) {
        if (c_->ReturnStackIndex == 0) return false;
        c_->ReturnStack[--c_->ReturnStackIndex] = returnIndex;
        c_->WordIndex = target;
        return true;
    }
    bool returnFrom() {
        // A return with no call pending finds the index at the depth and fails.
        if (c_->ReturnStackIndex >= ScriptReturnStackDepth) return false;
        c_->WordIndex = c_->ReturnStack[c_->ReturnStackIndex++];
        return true;
    }

    NTSTATUS execute(ULONG w);

private:
    NTSTATUS binary(ULONG opcode);
    NTSTATUS withImmediate(ULONG opcode, ULONG w);
    NTSTATUS withLong(ULONG opcode, ULONG w);
    NTSTATUS control(ULONG opcode, ULONG w);
    NTSTATUS stackAndBytes(ULONG opcode, ULONG w);
    NTSTATUS table(ULONG opcode, ULONG w);
    NTSTATUS scale();

    ScriptContext* c_;
};

// Opcodes 2-13 and 32-34: two entries in, one (or two for 12, 13) out.
NTSTATUS Machine::binary(ULONG opcode) {
    if (!has(2)) return STATUS_UNSUCCESSFUL;
    // T is the top entry and n the one under it, and results are n op T, so pushing 10 then 3 and
    // subtracting gives 7.
    const LONG t = top();
    LONG& n = next();
    LONG r = 0;
    switch (opcode) {
    case OpAdd: r = (LONG)((ULONG)n + (ULONG)t); break;
    case OpSub: r = (LONG)((ULONG)n - (ULONG)t); break;
    case OpAnd: r = n & t; break;
    case OpOr: r = n | t; break;
    case OpXor: r = n ^ t; break;
    case OpShift: r = shiftBy(n, t, true); break;
    case OpMul: r = (LONG)((ULONG)n * (ULONG)t); break;
    case OpDiv:
        if (!divideSigned(n, t, &r)) return STATUS_UNSUCCESSFUL;
        break;
    // The flag is n - T with wraparound, so IfZero after a compare means the two were equal.
    case OpCompare: c_->FlagWord = (LONG)((ULONG)n - (ULONG)t); return STATUS_SUCCESS;
    case OpTest: c_->FlagWord = n & t; return STATUS_SUCCESS;
    // The reverse forms swap the operands: subtract gives T - n, shift shifts T by n, and divide
    // gives T / n.
    case OpSubReverse: r = (LONG)((ULONG)t - (ULONG)n); break;
    case OpShiftReverse: r = shiftBy(t, n, true); break;
    default:  // OpDivReverse
        if (!divideSigned(t, n, &r)) return STATUS_UNSUCCESSFUL;
        break;
    }
    // The result overwrites n and the pop then removes T, a net drop of one entry.
    n = r;
    pop();
    return STATUS_SUCCESS;
}

// Opcodes 4, 8 and 14-31, 35-40: T against the 16-bit immediate.
NTSTATUS Machine::withImmediate(ULONG opcode, ULONG w) {
    // u and i are the same immediate read unsigned and signed, and Negate and Not ignore both.
    if (!has(1)) return STATUS_UNSUCCESSFUL;
    const ULONG u = scriptUnsignedImmediate(w);
    const LONG i = scriptSignedImmediate(w);
    LONG& t = top();
    switch (opcode) {
    case OpNegate: t = (LONG)(0u - (ULONG)t); break;
    case OpNot: t = ~t; break;
    case OpAddU: t = (LONG)((ULONG)t + u); break;
    case OpSubU: t = (LONG)((ULONG)t - u); break;
    case OpAndU: t = (LONG)((ULONG)t & u); break;
    case OpOrU: t = (LONG)((ULONG)t | u); break;
    case OpXorU: t = (LONG)((ULONG)t ^ u); break;
    case OpMulU: t = (LONG)((ULONG)t * u); break;
    // With a zero immediate, T is left unchanged and the failure stops the run.
    case OpDivU: return divideUnsigned((ULONG)t, u, &t) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
    // Flag forms leave T on the stack.
    case OpCompareU: c_->FlagWord = (LONG)((ULONG)t - u); break;
    case OpTestU: c_->FlagWord = (LONG)((ULONG)t & u); break;
    case OpAddI: t = (LONG)((ULONG)t + (ULONG)i); break;
    case OpSubI: t = (LONG)((ULONG)t - (ULONG)i); break;
    case OpAndI: t &= i; break;
    case OpOrI: t |= i; break;
    case OpXorI: t ^= i; break;
    case OpShiftI: t = shiftBy(t, i, true); break;
    case OpMulI: t = (LONG)((ULONG)t * (ULONG)i); break;
    case OpDivI: return divideSigned(t, i, &t) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
    case OpCompareI: c_->FlagWord = (LONG)((ULONG)t - (ULONG)i); break;
    case OpSubReverseU: t = (LONG)(u - (ULONG)t); break;
    // The reverse forms put the immediate first, so immediate 1 with T = 4 gives 16.
    case OpShiftReverseU: t = shiftBy((LONG)u, t, true); break;
    case OpDivReverseU: return divideSigned((LONG)u, t, &t) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
    case OpSubReverseI: t = (LONG)((ULONG)i - (ULONG)t); break;
    case OpShiftReverseI: t = shiftBy(i, t, true); break;
    default:  // OpDivReverseI
        return divideSigned(i, t, &t) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
    }
    return STATUS_SUCCESS;
}

// Opcodes 86-98: two-word instructions with L in the next word.
NTSTATUS Machine::withLong(ULONG opcode, ULONG w) {
    UNREFERENCED_PARAMETER(w);
    // L is the word after the instruction, so a script that ends right after the opcode has no
    // operand and stops here.
    const ULONG* operand = scriptWordsAt(c_, (ULONG)c_->WordIndex + 1, 1);
    if (operand == nullptr) return STATUS_UNSUCCESSFUL;
    const ULONG l = *operand;
    if (opcode == OpPushL) {
        if (!room(1)) return STATUS_UNSUCCESSFUL;
        push((LONG)l);
    } else {
        if (!has(1)) return STATUS_UNSUCCESSFUL;
        LONG& t = top();
        switch (opcode) {
        case OpAddL: t = (LONG)((ULONG)t + l); break;
        case OpSubL: t = (LONG)((ULONG)t - l); break;
        case OpAndL: t = (LONG)((ULONG)t & l); break;
        case OpOrL: t = (LONG)((ULONG)t | l); break;
        case OpXorL: t = (LONG)((ULONG)t ^ l); break;
        case OpMulL: t = (LONG)((ULONG)t * l); break;
        case OpDivL:
            if (!divideUnsigned((ULONG)t, l, &t)) return STATUS_UNSUCCESSFUL;
            break;
        case OpCompareL: c_->FlagWord = (LONG)((ULONG)t - l); break;
        case OpTestL: c_->FlagWord = (LONG)((ULONG)t & l); break;
        case OpSubReverseL: t = (LONG)(l - (ULONG)t); break;
        // Unlike every other shift, this one is logical: L = 0x80000000 shifted by T = -31 gives
        // 1, not -1.
        case OpShiftReverseL: t = shiftBy((LONG)l, t, false); break;
        default:  // OpDivReverseL
            // Divides L by T, and a zero T stops the run.
            if (!divideUnsigned(l, (ULONG)t, &t)) return STATUS_UNSUCCESSFUL;
            break;
        }
    }
    // Skips both the instruction and its operand word.
    c_->WordIndex = (USHORT)(c_->WordIndex + 2);
    return STATUS_SUCCESS;
}

// Opcodes 41-68 and 85: jumps, calls, returns, exits, status check.
NTSTATUS Machine::control(ULONG opcode, ULONG w) {
    const USHORT p = c_->WordIndex;
    // Targets are relative to the instruction and wrap at 16 bits, so a backward branch is 0x10000
    // minus the distance: at word 10, U = 0xFFFE lands on word 8. The target is not checked here;
    // the next fetch in runDeviceScript rejects one outside the script.
    const USHORT target = (USHORT)(p + (USHORT)scriptUnsignedImmediate(w));
    const USHORT following = (USHORT)(p + 1);
    if (opcode == OpCheckStatus) {
        if (!has(1)) return STATUS_UNSUCCESSFUL;
        const LONG v = top();
        pop();
        c_->FlagWord = v;
        c_->WordIndex = following;
        // Only a negative value, an NTSTATUS error, stops the run. Zero and positive values
        // continue, and the value stays in the flag word for later branches.
        return v < 0 ? v : STATUS_SUCCESS;
    }
    if (opcode == OpJump) {
        c_->WordIndex = target;
    } else if (opcode < OpCall) {
        c_->WordIndex = conditionHolds(opcode - OpJumpIf, c_->FlagWord) ? target : following;
    } else if (opcode < OpReturn) {
        if (opcode == OpCall || conditionHolds(opcode - OpCallIf, c_->FlagWord)) {
            // The return address pushed is the word after the call.
            if (!callTo(following, target)) return STATUS_UNSUCCESSFUL;
        } else {
            c_->WordIndex = following;
        }
    } else if (opcode < OpExit) {
        if (opcode == OpReturn || conditionHolds(opcode - OpReturnIf, c_->FlagWord)) {
            if (!returnFrom()) return STATUS_UNSUCCESSFUL;
        } else {
            c_->WordIndex = following;
        }
    } else if (opcode == OpExit) {
        c_->ExitFlag = TRUE;  // the word index stays on the exit word
    } else {
        // A conditional exit moves past itself even when it fires; the ExitFlag check in the run
        // loop ends the script.
        if (conditionHolds(opcode - OpExitIf, c_->FlagWord)) c_->ExitFlag = TRUE;
        c_->WordIndex = following;
    }
    return STATUS_SUCCESS;
}

// Opcodes 69-84: stack handling, byte fields, delay.
NTSTATUS Machine::stackAndBytes(ULONG opcode, ULONG w) {
    const ULONG u = scriptUnsignedImmediate(w);
    const LONG i = scriptSignedImmediate(w);
    switch (opcode) {
    case OpPushU:
    case OpPushI:
        if (!room(1)) return STATUS_UNSUCCESSFUL;
        // OpPushU pushes the immediate unsigned and OpPushI pushes it signed.
        push(opcode == OpPushU ? (LONG)u : i);
        break;
    case OpPop:
        if (!has(1)) return STATUS_UNSUCCESSFUL;
        pop();
        break;
    case OpDropCount: {
        if (!has(1)) return STATUS_UNSUCCESSFUL;
        // Adds the low 16 bits of T to the index, so the count includes T itself. With entries a,
        // b, 2 the index rises by 2 and only a remains, and a count of 0 changes nothing.
        const ULONG index = (c_->DataStackIndex + ((ULONG)top() & 0xFFFF)) & 0xFFFF;
        if (index > ScriptDataStackDepth) return STATUS_UNSUCCESSFUL;
        c_->DataStackIndex = (USHORT)index;
        break;
    }
    case OpAdjustStack: {
        // A negative I reserves entries without writing them; they keep what
        // an earlier run left there, which is still inside the stack.
        const ULONG index = (c_->DataStackIndex + (ULONG)i) & 0xFFFF;
        if (index > ScriptDataStackDepth) return STATUS_UNSUCCESSFUL;
        c_->DataStackIndex = (USHORT)index;
        break;
    }
    case OpDup:
        // Dup needs one entry to copy and one free slot.
        if (!has(1) || !room(1)) return STATUS_UNSUCCESSFUL;
        push(top());
        break;
    case OpSwap: {
        if (!has(2)) return STATUS_UNSUCCESSFUL;
        const LONG t = top();
        top() = next();
        next() = t;
        break;
    }
    case OpFlagFromTop:
        if (!has(1)) return STATUS_UNSUCCESSFUL;
        // T stays on the stack, and only a copy goes to the flag.
        c_->FlagWord = top();
        break;
    case OpMaskOr:
    case OpShiftMask:
    case OpShiftMaskOr: {
        if (!has(1)) return STATUS_UNSUCCESSFUL;
        // The three byte fields come from the instruction word itself, not from the stack.
        const ULONG b0 = w & 0xFF, b1 = (w >> 8) & 0xFF, b2 = (w >> 16) & 0xFF;
        LONG& t = top();
        if (opcode == OpMaskOr) {
            t = (LONG)(((ULONG)t & b0) | b1);
        } else {
            // b0 is a signed byte shift count: with b0 = 0xF8 (-8) and b1 = 0xFF, T = 0x1234
            // becomes 0x12. The mask is eight bits wide, so the value fits in a byte before the
            // OR.
            const LONG s = (LONG)(CHAR)(UCHAR)b0;
            t = (LONG)((ULONG)shiftBy(t, s, true) & b1);
            if (opcode == OpShiftMaskOr) t = (LONG)((ULONG)t | b2);
        }
        break;
    }
    case OpBytesLowOnTop:
    case OpBytesHighOnTop:
    case OpHalvesLowOnTop:
    case OpHalvesHighOnTop: {
        const bool bytes = opcode == OpBytesLowOnTop || opcode == OpBytesHighOnTop;
        // Room is checked before the pop, so it counts the net growth: four bytes pushed for one
        // popped need three free slots, and two halves need one.
        const ULONG added = bytes ? 3 : 1;
        if (!has(1) || !room(added)) return STATUS_UNSUCCESSFUL;
        const ULONG x = (ULONG)top();
        pop();
        if (opcode == OpBytesLowOnTop) {
            // Low on top: 0x11223344 pushes 0x11, 0x22, 0x33, 0x44 and leaves 0x44 on top, while
            // the high-on-top form leaves 0x11 on top.
            for (int k = 3; k >= 0; --k) push((LONG)((x >> (8 * k)) & 0xFF));
        } else if (opcode == OpBytesHighOnTop) {
            for (int k = 0; k < 4; ++k) push((LONG)((x >> (8 * k)) & 0xFF));
        } else if (opcode == OpHalvesLowOnTop) {
            push((LONG)(x >> 16));
            push((LONG)(x & 0xFFFF));
        } else {
            push((LONG)(x & 0xFFFF));
            push((LONG)(x >> 16));
        }
        break;
    }
    default:  // OpDelay
        // Zero or negative counts skip the wait. With a 16-bit signed immediate the longest delay
        // is 32767 units, about 3.3 ms.
        if (i > 0) {
            LARGE_INTEGER interval;
            interval.QuadPart = -(LONGLONG)i;  // relative, in 100-ns units
            (void)KeDelayExecutionThread(KernelMode, FALSE, &interval);  // never alerted
        }
        break;
    }
    // Every case that reaches here moves on by exactly one word.
    c_->WordIndex = (USHORT)(c_->WordIndex + 1);
    return STATUS_SUCCESS;
}

// Opcodes 99-103: n = U pairs of words follow the instruction.
NTSTATUS Machine::table(ULONG opcode, ULONG w) {
    const ULONG p = c_->WordIndex;
    const ULONG pairs = scriptUnsignedImmediate(w);
    // All pairs must lie inside the script, and scriptWordsAt checks even 0xFFFF pairs without
    // overflow.
    const ULONG* t = scriptWordsAt(c_, p + 1, 2 * pairs);
    if (t == nullptr || !has(1)) return STATUS_UNSUCCESSFUL;
    const USHORT after = (USHORT)(p + 1 + 2 * pairs);
    // X is read but not popped, by the lookup and the branch forms alike.
    const LONG x = top();

    if (opcode == OpLookup) {
        if (!room(1)) return STATUS_UNSUCCESSFUL;
        // The first matching key wins. On a miss T keeps X and the pushed status is
        // STATUS_UNSUCCESSFUL, for a status check to act on.
        LONG found = STATUS_UNSUCCESSFUL;
        for (ULONG k = 0; k < pairs; ++k) {
            if (t[2 * k] == (ULONG)x) {
                top() = (LONG)t[2 * k + 1];
                found = STATUS_SUCCESS;
                break;
            }
        }
        push(found);
        c_->WordIndex = after;
        return STATUS_SUCCESS;
    }

    const bool range = opcode == OpRangeCall || opcode == OpRangeJump;
    for (ULONG k = 0; k < pairs; ++k) {
        // Switch forms need an equal key. Range forms take the first pair whose key, read signed,
        // is at least X, so with ascending keys each pair covers the values up to its key.
        const bool match = range ? (LONG)t[2 * k] >= x : t[2 * k] == (ULONG)x;
        if (!match) continue;
        // Each offset is relative to its own pair's first word: with two pairs, pair 1 sits at p +
        // 3, and an offset of 2 reaches p + 5, the word after the table.
        const USHORT target = (USHORT)(p + 1 + 2 * k + (t[2 * k + 1] & 0xFFFF));
        // A call whose target is the word after the table becomes a plain move there, so such a
        // pair means no action and uses no return-stack slot.
        if ((opcode == OpSwitchCall || opcode == OpRangeCall) && target != after) {
            if (!callTo(after, target)) return STATUS_UNSUCCESSFUL;
        } else {
            c_->WordIndex = target;
        }
        return STATUS_SUCCESS;
    }
    // With no match, execution continues after the table with X still on top.
    c_->WordIndex = after;
    return STATUS_SUCCESS;
}

// Opcode 104: four words m, d, a, b follow.
NTSTATUS Machine::scale() {
    const ULONG* k = scriptWordsAt(c_, (ULONG)c_->WordIndex + 1, 4);
    if (k == nullptr || !has(1)) return STATUS_UNSUCCESSFUL;
    // The result is (T - a) * m / d + b with d read as a signed word: T = 51, a = 0, m = 100, d =
    // 255 and b = 0 give 5100 / 255 = 20.
    const ULONG m = k[0], a = k[2], b = k[3];
    const LONGLONG d = (LONG)k[1];
    if (d == 0) return STATUS_UNSUCCESSFUL;
    // The product is formed in 64 bits, so a 32-bit value times m cannot overflow before the
    // division.
    const ULONGLONG product = (ULONGLONG)((ULONG)top() - a) * m;
    // Signed 64-bit division; the one overflowing case (-2^63 / -1) wraps.
    const ULONGLONG quotient =
        d == -1 ? 0ull - product : (ULONGLONG)((LONGLONG)product / d);
    top() = (LONG)((ULONG)quotient + b);
    // Skips the instruction and its four operand words.
    c_->WordIndex = (USHORT)(c_->WordIndex + 5);
    return STATUS_SUCCESS;
}

NTSTATUS Machine::execute(ULONG w) {
    const ULONG opcode = scriptOpcodeOf(w);
    if (opcode == OpNop) {
        c_->WordIndex = (USHORT)(c_->WordIndex + 1);
        return STATUS_SUCCESS;
    }
    NTSTATUS status;
    // Negate and Not sit inside the binary opcodes' numeric range but take one operand, so they go
    // to withImmediate instead.
    if ((opcode >= OpAdd && opcode <= OpTest && opcode != OpNegate && opcode != OpNot) ||
        (opcode >= OpSubReverse && opcode <= OpDivReverse)) {
        status = binary(opcode);
    } else if (opcode <= OpDivReverseI) {
        status = withImmediate(opcode, w);
    } else if (opcode <= OpExitIf + 5 || opcode == OpCheckStatus) {
        // These handlers set the word index themselves, so their status goes straight back.
        return control(opcode, w);  // sets the word index itself
    } else if (opcode <= OpDelay) {
        return stackAndBytes(opcode, w);
    } else if (opcode <= OpPushL) {
        return withLong(opcode, w);
    } else if (opcode <= OpLookup) {
        return table(opcode, w);
    } else {
        return scale();
    }
    // binary and withImmediate leave the index alone, so it is advanced here, only on success; a
    // failure stops the run anyway.
    if (NT_SUCCESS(status)) c_->WordIndex = (USHORT)(c_->WordIndex + 1);
    return status;
}

}  // namespace

NTSTATUS bindScriptContext(ScriptContext* Context, UsbCameraDevice* Device) {
    // Binding sets up empty stacks and the run lock, and leaves the script pointer and count for
    // runDeviceScript to set.
    Context->Device = Device;
    Context->WordIndex = 0;
    Context->ReturnStackIndex = ScriptReturnStackDepth;
    Context->DataStackIndex = ScriptDataStackDepth;
    Context->FlagWord = 0;
    Context->ExitFlag = FALSE;
    Context->Status = STATUS_SUCCESS;
    KeInitializeMutex(&Context->RunLock, 0);
    return STATUS_SUCCESS;
}

// runDeviceScript does not touch the data stack, so arguments pushed before a run and results left
// by it stay there. A caller resets, pushes, runs, then pops.
VOID resetScriptStack(ScriptContext* Context) {
    Context->DataStackIndex = ScriptDataStackDepth;
}

VOID pushScriptArgument(ScriptContext* Context, LONG Value) {
    // A full stack, or an index already outside it, drops the value silently, and the script then
    // finds one argument fewer.
    if (Context->DataStackIndex == 0 || Context->DataStackIndex > ScriptDataStackDepth) return;
    Context->DataStack[--Context->DataStackIndex] = Value;
}

LONG popScriptResult(ScriptContext* Context) {
    // An empty stack gives 0, which looks the same as a real result of 0.
    if (Context->DataStackIndex >= ScriptDataStackDepth) return 0;
    return Context->DataStack[Context->DataStackIndex++];
}

const ULONG* scriptWordsAt(const ScriptContext* Context, ULONG Index, ULONG Count) {
    // Checking Index first and then comparing Count with the words left avoids overflow in Index +
    // Count: with 10 words, index 9 and count 2, 2 > 1 fails. Index equal to the word count with
    // Count 0 returns the one-past-end pointer.
    if (Context->Script == nullptr || Index > Context->ScriptWordCount ||
        Count > Context->ScriptWordCount - Index) {
        return nullptr;
    }
    return Context->Script + Index;
}

NTSTATUS runDeviceScript(ScriptContext* Context, const ULONG* Words, ULONG WordCount) {
    Context->Status = STATUS_SUCCESS;
    Context->WordIndex = 0;
    Context->ReturnStackIndex = ScriptReturnStackDepth;
    Context->ExitFlag = FALSE;
    Context->Script = Words;
    // A null script counts as no words, so the first fetch fails, and longer scripts are cut to
    // ScriptMaxWords.
    Context->ScriptWordCount = Words == nullptr ? 0
                               : WordCount > ScriptMaxWords ? ScriptMaxWords
                                                            : WordCount;
    // A context that was never bound (or was scribbled on) must not index
    // outside its stack.
    if (Context->DataStackIndex > ScriptDataStackDepth) Context->Status = STATUS_UNSUCCESSFUL;

    Machine machine(Context);
    // The loop runs while the status is a success and ends on an error, the step limit, the end
    // word or the exit flag.
    for (ULONG steps = 0; NT_SUCCESS(Context->Status); ++steps) {
        if (steps == ScriptMaxSteps) {  // a runaway loop
            Context->Status = STATUS_UNSUCCESSFUL;
            break;
        }
        const ULONG* word = scriptWordsAt(Context, Context->WordIndex, 1);
        if (word == nullptr) {  // ran off the end of a script without its end word
            Context->Status = STATUS_UNSUCCESSFUL;
            break;
        }
        const ULONG w = *word;
        // A zero word is the end word, so the run stops with the success status it has at this
        // point.
        if (w == 0) break;
        const ULONG opcode = scriptOpcodeOf(w);
        // Words with an opcode of 0x80 or above go to the device's executeHardwareWord callback,
        // which gets only the device; this loop does not move the word index for them.
        if (opcode >= 0x80) {
            UsbCameraDevice* device = Context->Device;
            Context->Status = (device != nullptr && device->Operations != nullptr &&
                               device->Operations->executeHardwareWord != nullptr)
                                  ? device->Operations->executeHardwareWord(device)
                                  : STATUS_UNSUCCESSFUL;
        } else if (opcode == 0 || opcode > OpLastInstruction) {
            // A non-zero word with opcode 0, or an opcode past the last instruction, stops the
            // run.
            Context->Status = STATUS_UNSUCCESSFUL;
        } else {
            Context->Status = machine.execute(w);
        }
        // Exit sets only the flag, so the success status the exit word returned is what the run
        // returns.
        if (Context->ExitFlag) break;
    }
    return Context->Status;
}

NTSTATUS runDeviceScript(ScriptContext* Context, const DeviceScript* Script) {
    // Script must not be null, since it is read without a check.
    return runDeviceScript(Context, Script->Words, Script->WordCount);
}
