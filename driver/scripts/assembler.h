// A compile-time assembler for device scripts. Scripts are written as calls on
// a ScriptAssembler inside a constexpr function; assembleScript<Program>()
// runs it during compilation and yields exactly the words, so the driver holds
// the scripts as plain constant data while their source reads as the protocol:
//
//     constexpr void startStreaming(ScriptAssembler& a) {
//         a.bridgeRead(0x0F);
//         a.op(OpOrU, 0x02);
//         a.bridgeWriteTop(0x0F);
//         a.end();
//     }
//     constexpr auto StartWords = assembleScript<startStreaming>();
//
// Labels give relative jumps and table targets; an unbound label, a missing end
// word or an overfull buffer is a compile error (scriptAssemblyError reached
// during constant evaluation).
#pragma once

// Only the freestanding part of the C++ library: the kernel build has no
// other.
#include <cstddef>
#include <initializer_list>

#include "scripts/interpreter.h"

// The four vendor requests of the camera and the request-block fields that the
// scripts put in their request headers.
enum CameraVendorRequest : UCHAR {
    SensorWriteRequest = 0x02,
    SensorReadRequest = 0x03,
    BridgeWriteRequest = 0x0A,
    BridgeReadRequest = 0x0B,
};
constexpr USHORT ScriptVendorDeviceFunction = 0x0017;  // vendor request to the device
constexpr USHORT ScriptTransferHostToDevice = 0;
constexpr USHORT ScriptTransferDeviceToHost = 3;       // direction in, short transfer allowed

// The number of entries of an array, as a constant.
template <typename T, size_t N>
constexpr size_t countOf(const T (&)[N]) {
    return N;
}

// N script words as plain constant data: what the assembler yields.
template <size_t N>
struct ScriptWords {
    ULONG Words[N];

    constexpr ULONG& operator[](size_t i) { return Words[i]; }
    constexpr const ULONG& operator[](size_t i) const { return Words[i]; }
    constexpr const ULONG* data() const { return Words; }
    static constexpr size_t size() { return N; }
    constexpr const ULONG* begin() const { return Words; }
    constexpr const ULONG* end() const { return Words + N; }
};

// A borrowed run of constant entries (a table's rows), with its length.
template <typename T>
struct ConstList {
    const T* Items = nullptr;
    size_t Count = 0;

    constexpr ConstList() = default;
    template <size_t N>
    constexpr ConstList(const T (&items)[N]) : Items(items), Count(N) {}

    constexpr const T* data() const { return Items; }
    constexpr size_t size() const { return Count; }
    constexpr const T* begin() const { return Items; }
    constexpr const T* end() const { return Items + Count; }
    constexpr const T& operator[](size_t i) const { return Items[i]; }
};

struct ScriptLabel {
    USHORT Id;
};

struct RegisterWrite {
    UCHAR Register;
    UCHAR Value;
};

// Stops an assembly. Not constexpr, so a script assembled during compilation
// that reaches it is a compile error that quotes the reason; assembled at run
// time (tests only), it throws the reason. The kernel build has no
// exceptions and assembles only during compilation.
[[noreturn]] inline void scriptAssemblyError(const char* why) {
#if defined(__cpp_exceptions)
    throw why;
#else
    (void)why;
    __builtin_trap();
#endif
}

class ScriptAssembler {
public:
    static constexpr size_t Capacity = 1024;
    static constexpr size_t MaxLabels = 64;
    static constexpr size_t MaxFixups = 128;

    struct Image {
        ScriptWords<Capacity> Words{};
        size_t Count = 0;
    };

    // ----- plain instructions -------------------------------------------------
    constexpr void word(ULONG w) {
        if (count_ >= Capacity) scriptAssemblyError("script too long for the assembler");
        words_[count_++] = w;
    }
    constexpr void op(ScriptOpcode opcode, ULONG immediate = 0) {
        if (immediate > 0xFFFF) scriptAssemblyError("immediate wider than 16 bits");
        word(scriptWord(opcode, immediate));
    }
    constexpr void opSigned(ScriptOpcode opcode, LONG immediate) {
        if (immediate < -32768 || immediate > 32767) scriptAssemblyError("signed immediate out of range");
        word(scriptWord(opcode, (ULONG)immediate & 0xFFFF));
    }
    constexpr void opLong(ScriptOpcode opcode, ULONG operand) {
        if (opcode < OpAddL || opcode > OpPushL) scriptAssemblyError("not a two-word instruction");
        word(scriptWord(opcode, 0));
        word(operand);
    }
    constexpr void end() { word(0); }

    // ----- labels and control flow -------------------------------------------
    constexpr ScriptLabel label() {
        if (labelCount_ >= MaxLabels) scriptAssemblyError("too many labels");
        labelBound_[labelCount_] = false;
        return ScriptLabel{(USHORT)labelCount_++};
    }
    constexpr void bind(ScriptLabel l) {
        if (labelBound_[l.Id]) scriptAssemblyError("label bound twice");
        labelBound_[l.Id] = true;
        labelAt_[l.Id] = (ULONG)count_;
    }
    constexpr void jump(ScriptLabel l) { relative(OpJump, l); }
    constexpr void jumpIf(ScriptCondition c, ScriptLabel l) {
        relative((ScriptOpcode)((ULONG)OpJumpIf + (ULONG)c), l);
    }
    constexpr void exitIf(ScriptCondition c) { op((ScriptOpcode)((ULONG)OpExitIf + (ULONG)c)); }

    struct Case {
        ULONG Key;
        ScriptLabel Target;
    };
    // Opcode 100: jump to the case whose key equals T; fall through otherwise.
    constexpr void switchJump(std::initializer_list<Case> cases) {
        caseTable(OpSwitchJump, cases.begin(), cases.size());
    }
    constexpr void switchJump(const Case* cases, size_t n) { caseTable(OpSwitchJump, cases, n); }
    // Opcode 102: jump to the first case whose key is >= T (signed).
    constexpr void rangeJump(std::initializer_list<Case> cases) {
        caseTable(OpRangeJump, cases.begin(), cases.size());
    }
    constexpr void rangeJump(const Case* cases, size_t n) { caseTable(OpRangeJump, cases, n); }

    struct Pair {
        ULONG Key;
        ULONG Value;
    };
    // Opcode 103: T := the value of the matching key, then push 0; no match
    // pushes STATUS_UNSUCCESSFUL.
    constexpr void lookup(std::initializer_list<Pair> pairs) { lookup(pairs.begin(), pairs.size()); }
    constexpr void lookup(const Pair* pairs, size_t n) {
        op(OpLookup, n);
        for (size_t k = 0; k < n; ++k) {
            word(pairs[k].Key);
            word(pairs[k].Value);
        }
    }
    // Opcode 104: T := ((T - a) x m) / d + b.
    constexpr void scale(ULONG m, ULONG d, ULONG a, ULONG b) {
        op(OpScale);
        word(m);
        word(d);
        word(a);
        word(b);
    }

    // ----- hardware words: the camera's vendor requests ------------------------
    // A request with its 12-byte header. Inline data is not supported: the
    // camera's writes carry their value in wValue and have no data stage.
    constexpr void request(ScriptHardwareWord hw, UCHAR bRequest, USHORT transferFlags,
                           USHORT wValue, USHORT wIndex, USHORT wLength) {
        if (hw != HwReadToStack && wLength != 0) scriptAssemblyError("inline request data is not supported");
        word((ULONG)hw << 24);
        word((ULONG)ScriptVendorDeviceFunction | ((ULONG)transferFlags << 16));
        word((ULONG)bRequest | ((ULONG)wValue << 16));
        word((ULONG)wIndex | ((ULONG)wLength << 16));
    }
    // Register value read into the low byte of a new stack entry.
    constexpr void sensorRead(UCHAR reg) { readRegister(SensorReadRequest, reg); }
    constexpr void bridgeRead(UCHAR reg) { readRegister(BridgeReadRequest, reg); }
    // Constant register write.
    constexpr void sensorWrite(UCHAR reg, UCHAR value) {
        request(HwWriteInline, SensorWriteRequest, ScriptTransferHostToDevice, value, reg, 0);
    }
    constexpr void bridgeWrite(UCHAR reg, UCHAR value) {
        request(HwWriteInline, BridgeWriteRequest, ScriptTransferHostToDevice, value, reg, 0);
    }
    // Write of the low 16 bits of T (T stays on the stack).
    constexpr void sensorWriteTop(UCHAR reg) {
        request(HwWriteTopValue, SensorWriteRequest, ScriptTransferHostToDevice, 0, reg, 0);
    }
    constexpr void bridgeWriteTop(UCHAR reg) {
        request(HwWriteTopValue, BridgeWriteRequest, ScriptTransferHostToDevice, 0, reg, 0);
    }
    template <size_t N>
    constexpr void sensorWrites(const RegisterWrite (&list)[N]) {
        for (const RegisterWrite& w : list) sensorWrite(w.Register, w.Value);
    }

    // ----- result -------------------------------------------------------------
    constexpr Image finish() const {
        if (count_ == 0 || words_[count_ - 1] != 0) scriptAssemblyError("script does not end with the end word");
        Image image;
        for (size_t i = 0; i < count_; ++i) image.Words[i] = words_[i];
        for (size_t f = 0; f < fixupCount_; ++f) {
            const Fixup& fx = fixups_[f];
            if (!labelBound_[fx.Label]) scriptAssemblyError("jump to an unbound label");
            const ULONG delta = (labelAt_[fx.Label] - fx.Base) & 0xFFFF;
            image.Words[fx.At] = (image.Words[fx.At] & 0xFFFF0000u) | delta;
        }
        image.Count = count_;
        return image;
    }

private:
    struct Fixup {
        ULONG At;     // word to patch (low 16 bits)
        ULONG Base;   // index the target is relative to
        USHORT Label;
    };

    constexpr void addFixup(ScriptLabel l, ULONG base) {
        if (fixupCount_ >= MaxFixups) scriptAssemblyError("too many label references");
        fixups_[fixupCount_++] = Fixup{(ULONG)count_, base, l.Id};
    }
    // Jumps are relative to the jumping word itself.
    constexpr void relative(ScriptOpcode opcode, ScriptLabel l) {
        addFixup(l, (ULONG)count_);
        op(opcode);
    }
    // Table targets are relative to the index of the pair's first word.
    constexpr void caseTable(ScriptOpcode opcode, const Case* cases, size_t n) {
        op(opcode, n);
        for (size_t k = 0; k < n; ++k) {
            const ULONG pairAt = (ULONG)count_;
            word(cases[k].Key);
            addFixup(cases[k].Target, pairAt);
            word(0);
        }
    }
    constexpr void readRegister(UCHAR bRequest, UCHAR reg) {
        request(HwReadToStack, bRequest, ScriptTransferDeviceToHost, 0, reg, 1);
    }

    ULONG words_[Capacity]{};
    size_t count_ = 0;
    ULONG labelAt_[MaxLabels]{};
    bool labelBound_[MaxLabels]{};
    size_t labelCount_ = 0;
    Fixup fixups_[MaxFixups]{};
    size_t fixupCount_ = 0;
};

// Runs a script program during compilation and returns its words, trimmed to
// the script's length.
template <auto Program>
consteval auto assembleScript() {
    constexpr ScriptAssembler::Image image = [] {
        ScriptAssembler a;
        Program(a);
        return a.finish();
    }();
    ScriptWords<image.Count> words{};
    for (size_t i = 0; i < image.Count; ++i) words[i] = image.Words[i];
    return words;
}

template <size_t N>
constexpr DeviceScript asDeviceScript(const ScriptWords<N>& words) {
    return DeviceScript{(ULONG)N, words.data()};
}
