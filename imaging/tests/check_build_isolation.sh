#!/usr/bin/env bash
# check_build_isolation.sh ENTRY_OBJECTS_LIST build_x=OBJECT_LIST...
#
# 1. The one-build entries and build A run on every x86-64 processor: their
#    objects may hold no instruction beyond SSE2.
# 2. A kernel object may define external symbols only inside its build's
#    namespace: anything else (an inline function or template instantiation
#    from a shared header) could be merged by the linker with the copy
#    compiled for another build.
#
# Each object is disassembled once, and the objects are checked side by side,
# so the check stays quick on a loaded machine.
set -euo pipefail

entries=$1
shift

# SSE3, SSSE3, SSE4.x, AVX (any VEX/EVEX form), mask registers, BMI, ADX,
# AES, PCLMUL, SHA, POPCNT/LZCNT/MOVBE.
export beyond_sse2='^(v[a-z]|k[a-z]|addsubp|hadd|hsub|lddqu|movddup|movs[hl]dup|fisttp|monitor|mwait|pabs|palignr|phadd|phsub|pmaddubsw|pmulhrsw|pshufb|psign|blendv?p|dpp[sd]|extractps|insertps|movntdqa|mpsadbw|packusdw|pblend|pcmpeqq|pextr[bdq]|phminposuw|pinsr[bdq]|pmaxs[bd]|pmaxu[dw]|pmins[bd]|pminu[dw]|pmovsx|pmovzx|pmuldq|pmulld|ptest|round[ps][sd]|pcmpestr|pcmpistr|pcmpgtq|crc32|popcnt|lzcnt|tzcnt|movbe|andn$|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext$|rorx|sarx|shlx|shrx|adcx|adox|aes|pclmul|sha1|sha256)'

# check_object BASELINE NAMESPACE OBJECT: BASELINE is 1 when the object must
# stay within SSE2, NAMESPACE the build namespace its symbols must be in (or
# -). Prints what is wrong in one piece and fails.
check_object() {
    local baseline=$1 ns=$2 obj=$3
    local report=""
    if [ "$baseline" = 1 ]; then
        local found
        # One pass over the disassembly: each instruction's mnemonic, its
        # prefixes (rep, lock, notrack...) dropped, against the list, and any
        # line naming a ymm or zmm register.
        found=$(objdump -d --no-show-raw-insn "$obj" | awk -F'\t' -v beyond="$beyond_sse2" '
            NF >= 2 && $1 ~ /^ *[0-9a-f]+:$/ {
                insn = $2
                while (match(insn, /^(rep[a-z]*|lock|notrack|bnd|data16|addr32|cs|ds) +/))
                    insn = substr(insn, RLENGTH + 1)
                split(insn, word, " ")
                if (word[1] ~ beyond) seen[word[1]]++
            }
            /%[yz]mm[0-9]/ { wide++ }
            END {
                for (m in seen) printf "%7d %s\n", seen[m], m
                if (wide) printf "  %d instruction(s) using ymm/zmm registers\n", wide
            }') || { echo "FAIL: objdump cannot read $obj"; return 1; }
        [ -n "$found" ] && report+="FAIL: $obj holds instructions beyond SSE2:"$'\n'"$found"$'\n'
    fi
    if [ "$ns" != - ]; then
        local token="${#ns}${ns}"   # e.g. 7build_d, as it appears in mangled names
        local bad
        # DW.ref.*: the unwinder's personality pointer, no code.
        bad=$(nm --defined-only --extern-only "$obj" | awk -v token="$token" '
            NF >= 3 && index($3, token) == 0 && $3 !~ /^DW\.ref\./ { print $3 }') ||
            { echo "FAIL: nm cannot read $obj"; return 1; }
        if [ -n "$bad" ]; then
            report+="FAIL: $obj defines symbols outside namespace $ns:"$'\n'
            report+="$(c++filt <<<"$bad" | sed 's/^/  /')"$'\n'
        fi
    fi
    [ -z "$report" ] && return 0
    printf '%s' "$report"
    return 1
}
export -f check_object

# One record (baseline, namespace, object) per object, NUL-separated so any
# path survives.
work=$(mktemp)
trap 'rm -f "$work"' EXIT
count=0
while IFS= read -r obj; do
    [ -n "$obj" ] || continue
    printf '1\0-\0%s\0' "$obj" >>"$work"
    count=$((count + 1))
done <"$entries"
for arg in "$@"; do
    ns=${arg%%=*}
    list=${arg#*=}
    baseline=0
    [ "$ns" = build_a ] && baseline=1
    while IFS= read -r obj; do
        [ -n "$obj" ] || continue
        printf '%s\0%s\0%s\0' "$baseline" "$ns" "$obj" >>"$work"
        count=$((count + 1))
    done <"$list"
done

if [ "$count" = 0 ]; then
    echo "FAIL: no objects to check"
    exit 1
fi
jobs=$(nproc 2>/dev/null || echo 2)
if ! xargs -0 -n 3 -P "$jobs" bash -c 'set -o pipefail; check_object "$@"' _ <"$work"; then
    exit 1
fi
echo "checked $count objects: baseline builds within SSE2, every kernel symbol in its build's namespace"
