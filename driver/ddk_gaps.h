// What the driver needs that mingw-w64's kernel headers do not declare,
// written from the documented interface. Included before <unknown.h> and
// <ks.h>. Apart from KS_CALLBACK (a no-op there), nothing here is compiled on
// Linux, where the kernel stand-in declares it all.
#pragma once

#include <ntddk.h>

// KS_CALLBACK(Type, Function): Function, an NTAPI routine of ours, as the
// Kernel Streaming callback type Type, for a dispatch table, a property item
// or a KS routine's argument. The class driver calls its minidrivers'
// callbacks __stdcall on x86, but mingw-w64's <ks.h> declares the callback
// types with no convention; the static_cast admits only a function of Type's
// exact signature with __stdcall, and the conversion folds to the function's
// address, so descriptors stay constant data with no run-time initialiser
// (windows/check.sh fails an image that has any).
#if defined(__MINGW32__) && defined(__i386__)
namespace ddk_gaps {
template <typename T>
struct StdcallOf;
template <typename R, typename... A>
struct StdcallOf<R (*)(A...)> {
    using Pointer = R(NTAPI*)(A...);
};
}  // namespace ddk_gaps
#define KS_CALLBACK(Type, Function) \
    reinterpret_cast<Type>(static_cast<typename ddk_gaps::StdcallOf<Type>::Pointer>(Function))
#else
#define KS_CALLBACK(Type, Function) (Function)
#endif

#if defined(__MINGW32__)

// <unknown.h> (the kernel's IUnknown, which <ks.h> needs for the reference
// clock) uses two declaration words that only the user-mode headers define.
#ifndef DECLSPEC_NOVTABLE
#define DECLSPEC_NOVTABLE
#endif
#ifndef DECLSPEC_NOTHROW
#define DECLSPEC_NOTHROW __attribute__((nothrow))
#endif

// Single loads and stores of 16- and 32-bit values, with no ordering against
// other accesses: x86 reads and writes aligned values of these widths whole.
FORCEINLINE LONG ReadNoFence(const volatile LONG* Source) { return *Source; }
FORCEINLINE SHORT ReadNoFence16(const volatile SHORT* Source) { return *Source; }
FORCEINLINE USHORT ReadUShortNoFence(const volatile USHORT* Source) { return *Source; }
FORCEINLINE ULONG ReadULongNoFence(const volatile ULONG* Source) { return *Source; }
FORCEINLINE VOID WriteNoFence16(volatile SHORT* Destination, SHORT Value) { *Destination = Value; }
FORCEINLINE VOID WriteUShortNoFence(volatile USHORT* Destination, USHORT Value) { *Destination = Value; }
FORCEINLINE VOID WriteULongNoFence(volatile ULONG* Destination, ULONG Value) { *Destination = Value; }

// The kernel's 64-bit division helpers (exported by ntoskrnl.exe): the
// arguments on the stack, the result in edx:eax, the callee pops.
extern "C" {
NTKERNELAPI LONGLONG NTAPI _alldiv(LONGLONG Dividend, LONGLONG Divisor);
NTKERNELAPI ULONGLONG NTAPI _aulldiv(ULONGLONG Dividend, ULONGLONG Divisor);
NTKERNELAPI LONGLONG NTAPI _allrem(LONGLONG Dividend, LONGLONG Divisor);
NTKERNELAPI ULONGLONG NTAPI _aullrem(ULONGLONG Dividend, ULONGLONG Divisor);
}

#endif
