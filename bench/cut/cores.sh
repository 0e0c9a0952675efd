#!/usr/bin/env bash
# korvel-cut on 1, 2 and 6 cores against one-core djpeg of the same file, on
# a 150-megapixel photo-like JPEG (quality 90, 4:2:0, 15000 x 10000 by
# default):
#   restart  the picture re-encoded by `cjpeg -quality 90 -restart 1` (a
#            restart marker every row of MCUs), cut into 400 x 400 tiles
#            (target: 1 -> 6 cores at least 4 x faster)
#   random   the picture as it is (no restart markers), 100 seeded random
#            rectangles of 200 to 3000 pixels a side (cut_benchdata's
#            random.json; target on 6 cores <= 0.65 x djpeg, and 1 -> 6
#            cores at least 3 x faster)
# Every run is pinned with taskset to the first N of BENCH_CPUS; korvel-cut
# takes its thread count from that mask. Prints best-of-BENCH_RUNS times,
# peak memory, the ratios, and checks that every core count wrote the same
# files, byte for byte, as one core.
#
#   bench/cut/cores.sh [BUILD_DIR]   (default: build; built if needed)
#   BENCH_CPUS    CPUs to pin to, as taskset -c takes them (default: the
#                 last 6 this process may run on)
#   BENCH_CORES   core counts to run (default "1 2 6")
#   BENCH_RUNS    runs of each (default 3)
#   BENCH_WIDTH/BENCH_HEIGHT  picture size (default 15000 x 10000)
# On a shared machine, run it under a lock so no two benchmarks overlap
# (e.g. `flock /tmp/korvel-bench.lock bench/cut/cores.sh`).
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="$(realpath -m "${1:-$ROOT/build}")"
W="${BENCH_WIDTH:-15000}"
H="${BENCH_HEIGHT:-10000}"
RUNS="${BENCH_RUNS:-3}"
CORES="${BENCH_CORES:-1 2 6}"

source "$ROOT/scripts/lib/common.sh"
ensure_packages libjpeg-turbo-progs time

KCUT="$BUILD/src/cut/korvel-cut"
DATA="$BUILD/bench/cut/cut_benchdata"
if [ ! -x "$KCUT" ] || [ ! -x "$DATA" ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$BUILD" -j2 --target korvel-cut cut_benchdata >/dev/null
fi

# The CPUs to pin to, one a line.
expand_cpus() {
    tr ',' '\n' <<<"$1" | while read -r part; do
        if [[ $part == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
    done
}
if [ -n "${BENCH_CPUS:-}" ]; then
    mapfile -t CPUS < <(expand_cpus "$BENCH_CPUS")
else
    mapfile -t CPUS < <(expand_cpus "$(taskset -pc $$ | sed 's/.*: //')" | tail -n 6)
fi
first_cpus() { local IFS=,; echo "${CPUS[*]:0:$1}"; }

WORK="$(mktemp -d "${TMPDIR:-/tmp}/korvel-cores.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
"$DATA" "$WORK" "$W" "$H" >/dev/null
djpeg "$WORK/photo.jpg" >"$WORK/photo.ppm"
cjpeg -quality 90 -restart 1 "$WORK/photo.ppm" >"$WORK/restart.jpg"
rm -f "$WORK/photo.ppm"
cat "$WORK/photo.jpg" "$WORK/restart.jpg" >/dev/null # in the page cache for everyone alike
echo "picture: $W x $H; CPUs: ${CPUS[*]} of $(nproc --all); load: $(cut -d' ' -f1-3 /proc/loadavg)"

# Best time (s) and largest peak (MB) of RUNS runs of a command.
best() {
    local b=1e30 p=0 s kb
    for ((r = 1; r <= RUNS; r++)); do
        /usr/bin/time -f "%e %M" -o "$WORK/time.log" "$@" >/dev/null 2>"$WORK/err.log" || {
            cat "$WORK/err.log" >&2
            exit 1
        }
        read -r s kb <"$WORK/time.log"
        b=$(awk -v a="$b" -v c="$s" 'BEGIN { print (c < a ? c : a) }')
        ((kb > p)) && p=$kb
    done
    echo "$b $((p / 1024))"
}

read -r DJ_R _ < <(best taskset -c "${CPUS[0]}" djpeg -outfile /dev/null "$WORK/restart.jpg")
read -r DJ_P _ < <(best taskset -c "${CPUS[0]}" djpeg -outfile /dev/null "$WORK/photo.jpg")
echo "djpeg, one core: restart.jpg ${DJ_R} s, photo.jpg ${DJ_P} s"

status=0
declare -A T
for n in $CORES; do
    cpus=$(first_cpus "$n")
    for kind in restart random; do
        if [ "$kind" = restart ]; then
            args=(--tile 400x400 "$WORK/restart.jpg")
        else
            args=(--layers "$WORK/random.json" "$WORK/photo.jpg")
        fi
        out="$WORK/out-$kind-$n"
        read -r secs peak < <(best bash -c 'rm -rf "$1" && shift && exec "$@"' _ "$out" \
            taskset -c "$cpus" "$KCUT" -q -o "$out" "${args[@]}")
        T[$kind-$n]=$secs
        ref=$([ "$kind" = restart ] && echo "$DJ_R" || echo "$DJ_P")
        echo "$kind, $n core(s) ($cpus): ${secs} s, peak ${peak} MB," \
            "$(awk -v a="$secs" -v b="$ref" 'BEGIN { printf "%.2f", a / b }') x djpeg (load $(cut -d' ' -f1 /proc/loadavg))"
        first=$(set -- $CORES; echo "$1")
        if [ "$n" != "$first" ] && ! diff -rq "$WORK/out-$kind-$first" "$out" >/dev/null; then
            echo "  FAILED: the files differ from those of $first core(s)"
            status=1
        fi
    done
done
ones=${T[restart-1]:-}
if [ -n "$ones" ] && [ -n "${T[restart-6]:-}" ]; then
    awk -v a="$ones" -v b="${T[restart-6]}" -v c="${T[random-1]}" -v d="${T[random-6]}" -v j="$DJ_P" 'BEGIN {
        printf "restart tiling, 1 -> 6 cores: %.2f x faster (target >= 4)\n", a / b
        printf "random pieces, 1 -> 6 cores: %.2f x faster (target >= 3); 6 cores / djpeg %.2f (target <= 0.65)\n", c / d, d / j }'
fi
exit $status
