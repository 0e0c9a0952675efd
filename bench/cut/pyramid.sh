#!/usr/bin/env bash
# korvel-cut --pyramid deepzoom against libvips' dzsave, both writing a full
# Deep Zoom pyramid (every level) of a 1000-megapixel JPEG: 40000 x 24800
# (a real picture repeated 10 x 10, quality 90, 4:2:0), 256-pixel tiles,
# overlap 1, JPEG quality 90:
#   korvel-cut --pyramid deepzoom --tile 256x256 --overlap 1 --quality 90
#   vips dzsave --tile-size 256 --overlap 1 --suffix '.jpg[Q=90]'
# Prints each one's time and peak memory (best of BENCH_RUNS runs, taken in
# turns), the ratio korvel-cut / vips (target <= 0.5) and checks that both
# wrote the same levels with the same number of tiles. Target peak memory
# for korvel-cut: under 200 MB.
# Then the same without overlap, korvel-cut with --lossless auto (the
# deepest level's tiles copied from the JPEG's blocks, checked against a
# --lossless require --rect copy) against vips dzsave --overlap 0.
#
#   bench/cut/pyramid.sh [KORVEL_CUT]     (default: build/src/cut/korvel-cut)
#   BENCH_WIDTH/BENCH_HEIGHT  picture size (default 40000 x 24800; both multiples of 10)
#   BENCH_RUNS                runs of each tool (default 1)
#   BENCH_CORES               taskset core list for both tools (default: all)
#   BENCH_SOURCE              the picture repeated (default GNOME's Adwaita wallpaper)
# On a shared machine, run it under a lock so no two benchmarks overlap
# (e.g. `flock /tmp/korvel-bench.lock bench/cut/pyramid.sh`).
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
KCUT="$(realpath -m "${1:-$ROOT/build/src/cut/korvel-cut}")"
W="${BENCH_WIDTH:-40000}"
H="${BENCH_HEIGHT:-24800}"
RUNS="${BENCH_RUNS:-1}"
CORES="${BENCH_CORES:-}"
SOURCE="${BENCH_SOURCE:-/usr/share/backgrounds/gnome/adwaita-l.webp}"

source "$ROOT/scripts/lib/common.sh"
ensure_packages libvips-tools time gnome-backgrounds
[ -x "$KCUT" ] || { echo "no korvel-cut at $KCUT" >&2; exit 1; }
pin=()
[ -n "$CORES" ] && pin=(taskset -c "$CORES")

WORK="$(mktemp -d "${TMPDIR:-/tmp}/korvel-pyramid.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

PIC="$WORK/big.jpg"
vips thumbnail "$SOURCE" "$WORK/piece.v" $((W / 10)) --height $((H / 10)) --size force
vips replicate "$WORK/piece.v" "$PIC[Q=90,subsample-mode=on]" 10 10
rm -f "$WORK/piece.v"
cat "$PIC" >/dev/null
echo "picture: ${W} x ${H}, $(du -m "$PIC" | cut -f1) MB JPEG; cores: ${CORES:-all of $(nproc)}; load: $(cut -d' ' -f1-3 /proc/loadavg)"

timed() {
    /usr/bin/time -f "%e %M" -o "$WORK/time.log" "${pin[@]}" "$@" >/dev/null 2>"$WORK/err.log" || {
        cat "$WORK/err.log" >&2
        exit 1
    }
    read -r SECS PEAK_KB <"$WORK/time.log"
}
best_k=1e30 best_v=1e30 peak_k=0 peak_v=0
best_kl=1e30 best_v0=1e30 peak_kl=0 peak_v0=0
for ((run = 1; run <= RUNS; run++)); do
    rm -rf "$WORK/k" "$WORK/v_files" "$WORK/v.dzi"
    timed "$KCUT" -q --pyramid deepzoom --tile 256x256 --overlap 1 --quality 90 -n big -o "$WORK/k" "$PIC"
    k=$SECS; peak_k=$(( PEAK_KB > peak_k ? PEAK_KB : peak_k ))
    timed vips dzsave "$PIC" "$WORK/v" --tile-size 256 --overlap 1 --suffix '.jpg[Q=90]'
    v=$SECS; peak_v=$(( PEAK_KB > peak_v ? PEAK_KB : peak_v ))
    echo "run $run: korvel-cut ${k} s, vips dzsave ${v} s (load $(cut -d' ' -f1 /proc/loadavg))"
    best_k=$(awk -v a="$best_k" -v b="$k" 'BEGIN { print (b < a ? b : a) }')
    best_v=$(awk -v a="$best_v" -v b="$v" 'BEGIN { print (b < a ? b : a) }')
done
for ((run = 1; run <= RUNS; run++)); do
    rm -rf "$WORK/kl" "$WORK/v0_files" "$WORK/v0.dzi"
    timed "$KCUT" -q --pyramid deepzoom --tile 256x256 --overlap 0 --quality 90 --lossless auto -n big -o "$WORK/kl" "$PIC"
    kl=$SECS; peak_kl=$(( PEAK_KB > peak_kl ? PEAK_KB : peak_kl ))
    timed vips dzsave "$PIC" "$WORK/v0" --tile-size 256 --overlap 0 --suffix '.jpg[Q=90]'
    v0=$SECS; peak_v0=$(( PEAK_KB > peak_v0 ? PEAK_KB : peak_v0 ))
    echo "run $run, no overlap: korvel-cut --lossless auto ${kl} s, vips dzsave ${v0} s (load $(cut -d' ' -f1 /proc/loadavg))"
    best_kl=$(awk -v a="$best_kl" -v b="$kl" 'BEGIN { print (b < a ? b : a) }')
    best_v0=$(awk -v a="$best_v0" -v b="$v0" 'BEGIN { print (b < a ? b : a) }')
done
rm -rf "$WORK/v0_files" "$WORK/v0.dzi"
# A deepest tile in the middle and the last one are block copies.
deepest=$(find "$WORK/kl/big_files" -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort -n | tail -1)
lossless_ok=1
for t in "$((W / 512))_$((H / 512))" "$(((W + 255) / 256 - 1))_$(((H + 255) / 256 - 1))"; do
    c=${t%_*} r=${t#*_}
    rm -rf "$WORK/one"
    w=$(( W - c * 256 < 256 ? W - c * 256 : 256 )) h=$(( H - r * 256 < 256 ? H - r * 256 : 256 ))
    "$KCUT" -q --lossless require --rect "$((c * 256)),$((r * 256)),$w,$h" -o "$WORK/one" "$PIC"
    cmp -s "$WORK/one/"*.jpg "$WORK/kl/big_files/$deepest/${c}_${r}.jpg" \
        || { echo "tile $deepest/${c}_${r}.jpg is not a block copy" >&2; lossless_ok=0; }
done
rm -rf "$WORK/kl" "$WORK/one"

# The same levels with the same number of tiles.
mismatch=0
for level in "$WORK/v_files"/*/; do
    n=$(basename "$level")
    a=$(find "$WORK/k/big_files/$n" -name '*.jpg' 2>/dev/null | wc -l)
    b=$(find "$level" -name '*.jpg' | wc -l)
    [ "$a" = "$b" ] || { echo "level $n: korvel-cut $a tiles, vips $b" >&2; mismatch=1; }
done
levels_k=$(find "$WORK/k/big_files" -mindepth 1 -maxdepth 1 -type d | wc -l)
levels_v=$(find "$WORK/v_files" -mindepth 1 -maxdepth 1 -type d | wc -l) # vips also writes vips-properties.xml there
echo "levels: korvel-cut $levels_k, vips $levels_v; tiles: korvel-cut $(find "$WORK/k/big_files" -name '*.jpg' | wc -l)," \
    "vips $(find "$WORK/v_files" -name '*.jpg' | wc -l)"
echo "best: korvel-cut ${best_k} s, peak $((peak_k / 1024)) MB; vips dzsave ${best_v} s, peak $((peak_v / 1024)) MB"
awk -v k="$best_k" -v v="$best_v" 'BEGIN { printf "ratio korvel-cut / vips: %.2f (target <= 0.5)\n", k / v }'
echo "no overlap: korvel-cut --lossless auto ${best_kl} s, peak $((peak_kl / 1024)) MB; vips dzsave ${best_v0} s, peak $((peak_v0 / 1024)) MB"
awk -v k="$best_kl" -v v="$best_v0" 'BEGIN { printf "ratio korvel-cut --lossless auto / vips: %.2f (target <= 0.5)\n", k / v }'
[ "$levels_k" = "$levels_v" ] && [ $mismatch -eq 0 ] && [ $lossless_ok -eq 1 ]
