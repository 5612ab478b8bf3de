#!/usr/bin/env bash
# Builds and runs the imaging benchmarks and prints one table: every
# operation at each size under every build, with its time relative to a
# memcpy of the same bytes (the bandwidth limit) and to OpenCV's nearest
# function when OpenCV is installed. Then the driver benchmark: the cost per
# frame of streaming through the driver, beside a memcpy of the frame.
#
#   bash bench/run.sh                  # what is installed
#   bash bench/run.sh --with-opencv    # install Debian's libopencv-dev first
#   bash bench/run.sh --filter 'Copy'  # only matching benchmarks
#   bash bench/run.sh --quick          # shorter runs, rougher numbers
#   bash bench/run.sh --only driver    # one of the two (imaging or driver)
#
# Raw results: bench/results/imaging.json and driver.json.
set -euo pipefail
cd "$(dirname "$0")/.."

with_opencv=0
filter=""
quick=0
only=""
while [ $# -gt 0 ]; do
    case "$1" in
        --with-opencv) with_opencv=1 ;;
        --filter) filter=$2; shift ;;
        --quick) quick=1 ;;
        --only) only=$2; shift ;;
        *) echo "usage: bash bench/run.sh [--with-opencv] [--filter REGEX] [--quick] [--only imaging|driver]" >&2; exit 2 ;;
    esac
    shift
done

if [ "$with_opencv" = 1 ] && ! dpkg-query -W -f='${Status}' libopencv-dev 2>/dev/null | grep -q "install ok installed"; then
    if [ "$(id -u)" -eq 0 ]; then
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq libopencv-dev
    else
        echo "install OpenCV with: sudo apt-get install libopencv-dev" >&2
        exit 1
    fi
fi

# Configure again so that an OpenCV installed since the last run is found.
cmake --preset default >/dev/null
mkdir -p bench/results
common=(--benchmark_format=console)
[ -n "$filter" ] && common+=(--benchmark_filter="$filter")
[ "$quick" = 1 ] && common+=(--benchmark_min_time=0.05)

if [ "$only" != driver ]; then
cmake --build --preset default --target imaging_bench

json=bench/results/imaging.json
build/default/bench/imaging_bench --benchmark_out="$json" --benchmark_out_format=json "${common[@]}" \
    >bench/results/imaging.txt

python3 - "$json" <<'PY'
import json, sys
from collections import OrderedDict

data = json.load(open(sys.argv[1]))
scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
rows = OrderedDict()
for b in data["benchmarks"]:
    if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
        continue
    op, size, variant = b["name"].split("/")[:3]
    rows.setdefault((op, size), {})[variant] = b["real_time"] * scale[b["time_unit"]]

header = f"{'operation':<28} {'size':>10} {'variant':>8} {'time us':>10} {'ours/memcpy':>12} {'ours/OpenCV':>12}"
print("Times are per call; ratios are our time over the peer's (below 1: faster).")
print(header)
print("-" * len(header))
for (op, size), v in rows.items():
    memcpy = v.get("memcpy")
    opencv = v.get("opencv")
    for variant in sorted(k for k in v if k.startswith("build_")):
        t = v[variant]
        r_mem = f"{t / memcpy:.2f}" if memcpy else "-"
        r_cv = f"{t / opencv:.2f}" if opencv else "-"
        print(f"{op:<28} {size:>10} {variant[6:]:>8} {t:>10.3f} {r_mem:>12} {r_cv:>12}")
    for peer in ("memcpy", "opencv"):
        if peer in v:
            print(f"{op:<28} {size:>10} {peer:>8} {v[peer]:>10.3f} {'':>12} {'':>12}")
PY
fi

if [ "$only" != imaging ]; then
cmake --build --preset default --target driver_bench
echo
echo "Driver: cost per frame streamed through the driver (counters: fps, cpu_us_per_frame, memcpy_us, cpu_over_memcpy)."
build/default/bench/driver/driver_bench --benchmark_out=bench/results/driver.json --benchmark_out_format=json \
    "${common[@]}" | tee bench/results/driver.txt
fi
