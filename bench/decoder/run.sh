#!/usr/bin/env bash
# Builds and runs the decoder benchmark and prints one table: each row's time
# per frame, frames per second, and the ratios to OpenCV's pipeline and to a
# memcpy of the output bytes. OpenCV is there when installed (see
# bash bench/run.sh --with-opencv).
#
#   bash bench/decoder/run.sh [--quick] [--filter REGEX]
#
# Raw results: bench/results/decoder.json.
set -euo pipefail
cd "$(dirname "$0")/../.."

filter=""
quick=0
while [ $# -gt 0 ]; do
    case "$1" in
        --filter) filter=$2; shift ;;
        --quick) quick=1 ;;
        *) echo "usage: bash bench/decoder/run.sh [--quick] [--filter REGEX]" >&2; exit 2 ;;
    esac
    shift
done

cmake --preset default >/dev/null
cmake --build --preset default --target decoder_bench

mkdir -p bench/results
json=bench/results/decoder.json
args=(--benchmark_out="$json" --benchmark_out_format=json --benchmark_format=console)
[ -n "$filter" ] && args+=(--benchmark_filter="$filter")
[ "$quick" = 1 ] && args+=(--benchmark_min_time=0.1)
build/default/bench/decoder/decoder_bench "${args[@]}" >bench/results/decoder.txt

python3 - "$json" <<'PY'
import json, sys
from collections import OrderedDict

data = json.load(open(sys.argv[1]))
scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
# Best and median of the repetitions, by row and variant.
rows = OrderedDict()
for b in data["benchmarks"]:
    if b.get("run_type") != "aggregate" or b.get("error_occurred"):
        continue
    stat = b.get("aggregate_name")
    if stat not in ("min", "median"):
        continue
    parts = [p for p in b["run_name"].split("/") if not p.startswith("repeats:")]
    key, variant = "/".join(parts[:-1]), parts[-1]
    rows.setdefault(key, {}).setdefault(variant, {})[stat] = b["real_time"] * scale[b["time_unit"]]

print("Times per frame in ms, best of five runs (median in brackets); frames/s from the best run.")
header = f"{'frame':<36} {'ours':>16} {'frames/s':>9} {'OpenCV':>16} {'ours/OpenCV':>12} {'memcpy':>7}"
print(header)
print("-" * len(header))
def cell(v):
    return f"{v['min']:7.2f} ({v['median']:6.2f})" if v else f"{'-':>16}"
for key, v in rows.items():
    ours, cv, mem = v.get("ours"), v.get("opencv"), v.get("memcpy")
    fps = f"{1000.0 / ours['min']:.1f}" if ours else "-"
    ratio = f"{ours['min'] / cv['min']:.2f}" if (ours and cv) else "-"
    print(f"{key:<36} {cell(ours)} {fps:>9} {cell(cv)} {ratio:>12} {mem['min'] if mem else 0:>7.2f}")
PY
