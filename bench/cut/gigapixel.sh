#!/usr/bin/env bash
# korvel-cut --tile at a thousand megapixels against libvips' dzsave: a
# 40000 x 24800 JPEG (a real picture repeated 10 x 10, quality 90, 4:2:0)
# cut into 400 x 400 tiles (6,200 of them, the last column and row partial)
# by
#   korvel-cut --tile 400x400                   (every tile encoded afresh)
#   korvel-cut --tile 400x400 --lossless auto   (400 is a multiple of the
#                                                JPEG block: blocks copied)
#   vips dzsave --depth one --tile-size 400 --overlap 0 --suffix '.jpg[Q=90,subsample-mode=on]'
# Prints each one's time and peak memory (best of BENCH_RUNS runs, taken in
# turns), the ratios korvel-cut / vips (target <= 0.33) and korvel-cut /
# one-core djpeg of the same file (target <= 0.65 on 6 cores, <= 1.05 on
# 2), and checks every tile of both korvel-cut runs: its size, and its
# decoded pixels within 1 level of vips' on average (tile_check). Target
# peak memory for korvel-cut: under 100 MB.
#
#   bench/cut/gigapixel.sh [BUILD_DIR]     (default: build; built if needed)
#   BENCH_WIDTH/BENCH_HEIGHT  picture size (default 40000 x 24800; both
#                             multiples of 10), e.g. 20000 x 12400 for 250 MP
#   BENCH_TILE                tile side (default 400)
#   BENCH_RUNS                runs of each tool (default 1)
#   BENCH_SOURCE              the picture repeated (default GNOME's Adwaita wallpaper)
#   BENCH_CPUS                pin every run to these CPUs (taskset -c; djpeg
#                             to the first of them); korvel-cut's default
#                             thread count follows the mask
#   BENCH_JOBS                also time korvel-cut --tile with each -j given
#                             (e.g. "2 3 4 6 8"), against its default
# On a shared machine, run it under a lock so no two benchmarks overlap
# (e.g. `flock /tmp/korvel-bench.lock bench/cut/gigapixel.sh`).
# The picture and the tiles are made in a temporary folder under TMPDIR
# (about 1 GB free space needed for the default size) and removed at the end.
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="$(realpath -m "${1:-$ROOT/build}")"
W="${BENCH_WIDTH:-40000}"
H="${BENCH_HEIGHT:-24800}"
T="${BENCH_TILE:-400}"
RUNS="${BENCH_RUNS:-1}"
SOURCE="${BENCH_SOURCE:-/usr/share/backgrounds/gnome/adwaita-l.webp}"

source "$ROOT/scripts/lib/common.sh"
ensure_packages libvips-tools time gnome-backgrounds libjpeg-turbo-progs
PIN=()
DJPIN=()
if [ -n "${BENCH_CPUS:-}" ]; then
    PIN=(taskset -c "$BENCH_CPUS")
    DJPIN=(taskset -c "$(sed 's/[,-].*//' <<<"$BENCH_CPUS")")
fi

KCUT="$BUILD/src/cut/korvel-cut"
CHECK="$BUILD/bench/cut/tile_check"
if [ ! -x "$KCUT" ] || [ ! -x "$CHECK" ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$BUILD" -j2 --target korvel-cut tile_check >/dev/null
fi

WORK="$(mktemp -d "${TMPDIR:-/tmp}/korvel-gigapixel.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

# --- the picture --------------------------------------------------------------
PIC="$WORK/big.jpg"
vips thumbnail "$SOURCE" "$WORK/piece.v" $((W / 10)) --height $((H / 10)) --size force
vips replicate "$WORK/piece.v" "$PIC[Q=90,subsample-mode=on]" 10 10
rm -f "$WORK/piece.v"
cat "$PIC" >/dev/null # in the page cache for both tools alike
echo "picture: ${W} x ${H} ($(awk -v w="$W" -v h="$H" 'BEGIN { printf "%.0f", w * h / 1e6 }') MP)," \
    "$(du -m "$PIC" | cut -f1) MB JPEG; tiles ${T} x ${T}; cores: $("${PIN[@]}" nproc) of $(nproc --all)" \
    "${BENCH_CPUS:+(CPUs $BENCH_CPUS) }(korvel-cut's default threads); load: $(cut -d' ' -f1-3 /proc/loadavg)"

# --- the runs -------------------------------------------------------------------
# Runs one command under GNU time; sets SECS and PEAK_KB.
timed() {
    /usr/bin/time -f "%e %M" -o "$WORK/time.log" "$@" >/dev/null 2>"$WORK/err.log" || {
        cat "$WORK/err.log" >&2
        exit 1
    }
    read -r SECS PEAK_KB <"$WORK/time.log"
}
best_k=1e30 best_l=1e30 best_v=1e30 best_d=1e30 peak_k=0 peak_l=0 peak_v=0
declare -A best_j peak_j
for ((run = 1; run <= RUNS; run++)); do
    rm -rf "$WORK/k" "$WORK/l" "$WORK/v_files" "$WORK/v.dzi"
    timed "${DJPIN[@]}" djpeg -outfile /dev/null "$PIC"
    d=$SECS
    timed "${PIN[@]}" "$KCUT" -q -d 1 --tile "${T}x${T}" -o "$WORK/k" "$PIC"
    k=$SECS; peak_k=$(( PEAK_KB > peak_k ? PEAK_KB : peak_k ))
    timed "${PIN[@]}" "$KCUT" -q -d 1 --lossless auto --tile "${T}x${T}" -o "$WORK/l" "$PIC"
    l=$SECS; peak_l=$(( PEAK_KB > peak_l ? PEAK_KB : peak_l ))
    timed "${PIN[@]}" vips dzsave "$PIC" "$WORK/v" --depth one --tile-size "$T" --overlap 0 \
        --suffix '.jpg[Q=90,subsample-mode=on]'
    v=$SECS; peak_v=$(( PEAK_KB > peak_v ? PEAK_KB : peak_v ))
    jobs_line=""
    for j in ${BENCH_JOBS:-}; do
        rm -rf "$WORK/j"
        timed "${PIN[@]}" "$KCUT" -q -d 1 -j "$j" --tile "${T}x${T}" -o "$WORK/j" "$PIC"
        best_j[$j]=$(awk -v a="${best_j[$j]:-1e30}" -v b="$SECS" 'BEGIN { print (b < a ? b : a) }')
        peak_j[$j]=$(( PEAK_KB > ${peak_j[$j]:-0} ? PEAK_KB : ${peak_j[$j]:-0} ))
        jobs_line+=", -j $j ${SECS} s"
    done
    echo "run $run: djpeg (one core) ${d} s, korvel-cut ${k} s, korvel-cut --lossless auto ${l} s, vips dzsave ${v} s${jobs_line}" \
        "(load $(cut -d' ' -f1 /proc/loadavg))"
    best_d=$(awk -v a="$best_d" -v b="$d" 'BEGIN { print (b < a ? b : a) }')
    best_k=$(awk -v a="$best_k" -v b="$k" 'BEGIN { print (b < a ? b : a) }')
    best_l=$(awk -v a="$best_l" -v b="$l" 'BEGIN { print (b < a ? b : a) }')
    best_v=$(awk -v a="$best_v" -v b="$v" 'BEGIN { print (b < a ? b : a) }')
done
echo "best of $RUNS: djpeg ${best_d} s; korvel-cut ${best_k} s, peak $((peak_k / 1024)) MB;" \
    "korvel-cut --lossless auto ${best_l} s, peak $((peak_l / 1024)) MB (target < 100 MB);" \
    "vips dzsave ${best_v} s, peak $((peak_v / 1024)) MB"
awk -v k="$best_k" -v l="$best_l" -v v="$best_v" -v d="$best_d" 'BEGIN {
    printf "ratio korvel-cut / vips dzsave: %.3f, with --lossless auto %.3f (target <= 0.33)\n", k / v, l / v
    printf "ratio korvel-cut / djpeg: %.3f, with --lossless auto %.3f (targets <= 0.65 on 6 cores, <= 1.05 on 2)\n", k / d, l / d }'
for j in ${BENCH_JOBS:-}; do
    awk -v j="$j" -v t="${best_j[$j]}" -v k="$best_k" -v p="$((peak_j[$j] / 1024))" 'BEGIN {
        printf "-j %s: %s s, peak %s MB, default / this %.3f\n", j, t, p, k / t }'
done

# --- the tiles ------------------------------------------------------------------
status=0
echo -n "korvel-cut:                 "
"$CHECK" "$WORK/k" "$WORK/v_files/0" "$W" "$H" "$T" || status=1
echo -n "korvel-cut --lossless auto: "
"$CHECK" "$WORK/l" "$WORK/v_files/0" "$W" "$H" "$T" || status=1
exit $status
