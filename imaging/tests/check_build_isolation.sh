#!/usr/bin/env bash
# check_build_isolation.sh ENTRY_OBJECTS_LIST build_x=OBJECT_LIST...
#
# 1. The one-build entries and build A run on every x86-64 processor: their
#    objects may hold no instruction beyond SSE2.
# 2. A kernel object may define external symbols only inside its build's
#    namespace: anything else (an inline function or template instantiation
#    from a shared header) could be merged by the linker with the copy
#    compiled for another build.
set -euo pipefail

entries=$1
shift

fail=0

# SSE3, SSSE3, SSE4.x, AVX (any VEX/EVEX form), mask registers, BMI, ADX,
# AES, PCLMUL, SHA, POPCNT/LZCNT/MOVBE.
beyond_sse2='^(v[a-z]|k[a-z]|addsubp|hadd|hsub|lddqu|movddup|movs[hl]dup|fisttp|monitor|mwait|pabs|palignr|phadd|phsub|pmaddubsw|pmulhrsw|pshufb|psign|blendv?p|dpp[sd]|extractps|insertps|movntdqa|mpsadbw|packusdw|pblend|pcmpeqq|pextr[bdq]|phminposuw|pinsr[bdq]|pmaxs[bd]|pmaxu[dw]|pmins[bd]|pminu[dw]|pmovsx|pmovzx|pmuldq|pmulld|ptest|round[ps][sd]|pcmpestr|pcmpistr|pcmpgtq|crc32|popcnt|lzcnt|tzcnt|movbe|andn$|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext$|rorx|sarx|shlx|shrx|adcx|adox|aes|pclmul|sha1|sha256)'

check_baseline() {
    local obj=$1
    local found
    # Instruction text only; prefixes (rep, lock, notrack...) are dropped.
    found=$(objdump -d --no-show-raw-insn "$obj" |
        awk -F'\t' 'NF >= 2 && $1 ~ /^ *[0-9a-f]+:$/ { print $2 }' |
        sed -E 's/^((rep[a-z]*|lock|notrack|bnd|data16|addr32|cs|ds) +)+//' |
        awk '{ print $1 }' | grep -E "$beyond_sse2" | sort | uniq -c || true)
    local regs
    regs=$(objdump -d --no-show-raw-insn "$obj" | grep -cE '%[yz]mm[0-9]' || true)
    if [ -n "$found" ] || [ "$regs" != 0 ]; then
        echo "FAIL: $obj holds instructions beyond SSE2:"
        [ -n "$found" ] && echo "$found"
        [ "$regs" != 0 ] && echo "  $regs instruction(s) using ymm/zmm registers"
        fail=1
    fi
}

check_namespace() {
    local ns=$1 obj=$2
    local token="${#ns}${ns}"   # e.g. 7build_d, as it appears in mangled names
    local bad
    bad=$(nm --defined-only --extern-only "$obj" | awk 'NF >= 3 { print $3 }' |
        grep -v -e "$token" -e '^DW\.ref\.' || true)   # DW.ref.*: the unwinder's personality pointer, no code
    if [ -n "$bad" ]; then
        echo "FAIL: $obj defines symbols outside namespace $ns:"
        echo "$bad" | c++filt | sed 's/^/  /'
        fail=1
    fi
}

count=0
while IFS= read -r obj; do
    [ -n "$obj" ] || continue
    check_baseline "$obj"
    count=$((count + 1))
done <"$entries"

for arg in "$@"; do
    ns=${arg%%=*}
    list=${arg#*=}
    while IFS= read -r obj; do
        [ -n "$obj" ] || continue
        [ "$ns" = build_a ] && check_baseline "$obj"
        check_namespace "$ns" "$obj"
        count=$((count + 1))
    done <"$list"
done

if [ "$count" = 0 ]; then
    echo "FAIL: no objects to check"
    exit 1
fi
if [ "$fail" != 0 ]; then
    exit 1
fi
echo "checked $count objects: baseline builds within SSE2, every kernel symbol in its build's namespace"
