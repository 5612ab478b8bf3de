// 64-bit division in the 32-bit x86 image. The compiler calls __divdi3 and
// its kin for a 64-bit quotient or remainder (frame intervals, rates and
// scaled values); a kernel image has no compiler runtime, so they go to the
// kernel's own helpers. Only the Windows build compiles this file.
#include <ntddk.h>

#include "ddk_gaps.h"

extern "C" {

long long __divdi3(long long Dividend, long long Divisor) { return _alldiv(Dividend, Divisor); }
unsigned long long __udivdi3(unsigned long long Dividend, unsigned long long Divisor) {
    return _aulldiv(Dividend, Divisor);
}
long long __moddi3(long long Dividend, long long Divisor) { return _allrem(Dividend, Divisor); }
unsigned long long __umoddi3(unsigned long long Dividend, unsigned long long Divisor) {
    return _aullrem(Dividend, Divisor);
}

}  // extern "C"
