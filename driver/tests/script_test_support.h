// Helpers for running scripts in tests: a bound context and a way to write
// small scripts as word lists or with the assembler at run time.
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "scripts/assembler.h"
#include "scripts/interpreter.h"

// A word of an instruction with its 16-bit immediate.
inline ULONG W(ULONG opcode, ULONG immediate = 0) { return scriptWord(opcode, immediate); }
inline ULONG Ws(ULONG opcode, LONG immediate) { return scriptWord(opcode, (ULONG)immediate & 0xFFFF); }

// Opcodes of the conditional families.
inline ULONG jumpIfOp(ULONG c) { return (ULONG)OpJumpIf + c; }
inline ULONG callIfOp(ULONG c) { return (ULONG)OpCallIf + c; }
inline ULONG returnIfOp(ULONG c) { return (ULONG)OpReturnIf + c; }
inline ULONG exitIfOp(ULONG c) { return (ULONG)OpExitIf + c; }

// Assembles at run time (the assembler's functions are constexpr, so they run
// here as well as in the driver's constant data).
inline std::vector<ULONG> assemble(const std::function<void(ScriptAssembler&)>& program) {
    ScriptAssembler a;
    program(a);
    const ScriptAssembler::Image image = a.finish();
    return std::vector<ULONG>(image.Words.begin(), image.Words.begin() + image.Count);
}

class ScriptRunner {
public:
    explicit ScriptRunner(UsbCameraDevice* device = nullptr) {
        ctx_ = ScriptContext{};
        (void)bindScriptContext(&ctx_, device);
    }

    NTSTATUS run(const std::vector<ULONG>& words, std::initializer_list<LONG> args = {}) {
        resetScriptStack(&ctx_);
        for (LONG v : args) pushScriptArgument(&ctx_, v);
        return runDeviceScript(&ctx_, words.data(), (ULONG)words.size());
    }
    NTSTATUS runScript(const DeviceScript& script, std::initializer_list<LONG> args = {}) {
        resetScriptStack(&ctx_);
        for (LONG v : args) pushScriptArgument(&ctx_, v);
        return runDeviceScript(&ctx_, &script);
    }

    // The data stack, top first.
    std::vector<LONG> stack() const {
        std::vector<LONG> s;
        for (ULONG i = ctx_.DataStackIndex; i < ScriptDataStackDepth; ++i) s.push_back(ctx_.DataStack[i]);
        return s;
    }

    ScriptContext& context() { return ctx_; }

private:
    ScriptContext ctx_;
};
