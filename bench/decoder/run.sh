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
rows = OrderedDict()
for b in data["benchmarks"]:
    if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
        continue
    parts = b["name"].split("/")
    key, variant = "/".join(parts[:-1]), parts[-1]
    rows.setdefault(key, {})[variant] = b["real_time"] * scale[b["time_unit"]]

header = f"{'frame':<40} {'ours ms':>9} {'frames/s':>9} {'OpenCV ms':>10} {'ours/OpenCV':>12} {'memcpy ms':>10}"
print(header)
print("-" * len(header))
for key, v in rows.items():
    ours, cv, mem = v.get("ours"), v.get("opencv"), v.get("memcpy")
    fps = f"{1000.0 / ours:.1f}" if ours else "-"
    print(f"{key:<40} {ours or 0:>9.3f} {fps:>9} {cv if cv else float('nan'):>10.3f} "
          f"{(ours / cv) if (ours and cv) else float('nan'):>12.2f} {mem or 0:>10.3f}")
PY
