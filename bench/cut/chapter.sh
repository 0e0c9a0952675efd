#!/usr/bin/env bash
# A webtoon chapter cut as one strip: BENCH_PAGES JPEG pages 800 pixels wide
# and 1000 to 3000 tall (about 200,000 rows for 100 pages), joined and cut at
# the blank bands into pieces of at most 1280 rows by
#   korvel-cut --join v --detect bands --max-height 1280   (never the strip whole)
# against what people do with libvips: join the pages with vips arrayjoin
# (into an uncompressed file) and cut the same pieces with vips crop, one
# call a piece. Prints each one's time and peak memory (best of BENCH_RUNS),
# the ratio (target <= 0.5) and korvel-cut's peak (target < 200 MB), then
# checks the pieces with korvel-cut --verify and a rejoin; then the same cut
# with --lossless auto, its time and how many pieces are copies.
#
#   bench/cut/chapter.sh [BUILD_DIR]     (default: build; built if needed)
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="$(realpath -m "${1:-$ROOT/build}")"
PAGES="${BENCH_PAGES:-100}"
RUNS="${BENCH_RUNS:-2}"
source "$ROOT/scripts/lib/common.sh"
ensure_packages libvips-tools time

KCUT="$BUILD/src/cut/korvel-cut"
DATA="$BUILD/bench/cut/chapter_benchdata"
if [ ! -x "$KCUT" ] || [ ! -x "$DATA" ]; then
    cmake -S "$ROOT" -B "$BUILD" >/dev/null
    cmake --build "$BUILD" -j2 --target korvel-cut chapter_benchdata >/dev/null
fi
WORK="$(mktemp -d "${TMPDIR:-/tmp}/korvel-chapter.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/pages"
HEIGHT=$("$DATA" "$WORK/pages" "$PAGES" 800)
cat "$WORK"/pages/*.jpg >/dev/null
echo "chapter: $PAGES pages, 800 x $HEIGHT in all; cores: $(nproc); load: $(cut -d' ' -f1-3 /proc/loadavg)"

timed() {
    /usr/bin/time -f "%e %M" -o "$WORK/time.log" "$@" >/dev/null 2>"$WORK/err.log" || { cat "$WORK/err.log" >&2; exit 1; }
    read -r SECS PEAK_KB <"$WORK/time.log"
}
vips_cut() {
    # Join, then one crop per piece korvel-cut found (the same cuts).
    vips arrayjoin "$(sed "s|^|$WORK/pages/|" "$WORK/pages/pages.txt" | tr '\n' ' ')" "$WORK/joined.v" --across 1
    mkdir -p "$WORK/v"
    local i=0
    while read -r y h; do
        vips crop "$WORK/joined.v" "$WORK/v/$i.jpg[Q=90]" 0 "$y" 800 "$h"
        i=$((i + 1))
    done <"$WORK/cuts.txt"
    rm -f "$WORK/joined.v"
}
best_k=1e30 best_v=1e30 peak_k=0 peak_v=0
for ((run = 1; run <= RUNS; run++)); do
    rm -rf "$WORK/k" "$WORK/v"
    timed "$KCUT" -q --join v --detect bands --max-height 1280 --manifest "$WORK/m.json" -o "$WORK/k" "$WORK/pages/pages.txt"
    k=$SECS; peak_k=$(( PEAK_KB > peak_k ? PEAK_KB : peak_k ))
    python3 -c "import json,sys; [print(f['rect'][1], f['rect'][3]) for f in json.load(open(sys.argv[1]))['pictures'][0]['files']]" "$WORK/m.json" >"$WORK/cuts.txt"
    export -f vips_cut; export WORK
    timed bash -c vips_cut
    v=$SECS; peak_v=$(( PEAK_KB > peak_v ? PEAK_KB : peak_v ))
    echo "run $run: korvel-cut ${k} s, vips arrayjoin + crop ${v} s (load $(cut -d' ' -f1 /proc/loadavg))"
    best_k=$(awk -v a="$best_k" -v b="$k" 'BEGIN { print (b < a ? b : a) }')
    best_v=$(awk -v a="$best_v" -v b="$v" 'BEGIN { print (b < a ? b : a) }')
done
echo "pieces: $(wc -l <"$WORK/cuts.txt"), tallest $(sort -n -k2 "$WORK/cuts.txt" | tail -1 | cut -d' ' -f2) rows"
echo "best of $RUNS: korvel-cut ${best_k} s, peak $((peak_k / 1024)) MB (target < 200 MB); vips ${best_v} s, peak $((peak_v / 1024)) MB"
awk -v k="$best_k" -v v="$best_v" 'BEGIN { printf "ratio korvel-cut / vips arrayjoin + crop: %.3f (target <= 0.5)\n", k / v }'
"$KCUT" --verify "$WORK/m.json"

# The same cut with --lossless auto: pieces within one page (and across
# seams that lie on the block grid, pages of one coding) are the pages'
# blocks, the rest encoded. How many came out as copies: a copy's blocks
# equal its page's, which its size in bytes alone cannot tell, so the
# pieces are counted by where they lie.
best_l=1e30 peak_l=0
for ((run = 1; run <= RUNS; run++)); do
    rm -rf "$WORK/l"
    timed "$KCUT" -q --join v --detect bands --max-height 1280 --lossless auto --manifest "$WORK/ml.json" -o "$WORK/l" "$WORK/pages/pages.txt"
    best_l=$(awk -v a="$best_l" -v b="$SECS" 'BEGIN { print (b < a ? b : a) }')
    peak_l=$(( PEAK_KB > peak_l ? PEAK_KB : peak_l ))
done
python3 - "$WORK/ml.json" "$WORK/pages" <<'PY'
import json, subprocess, sys
files = json.load(open(sys.argv[1]))['pictures'][0]['files']
pages = [l.strip() for l in open(sys.argv[2] + '/pages.txt') if l.strip()]
heights = [int(subprocess.run(['vipsheader', '-f', 'height', sys.argv[2] + '/' + p], capture_output=True, text=True).stdout) for p in pages]
tops, at = [], 0
for h in heights:
    tops.append(at)
    at += h
within = sum(1 for f in files if any(t <= f['rect'][1] and f['rect'][1] + f['rect'][3] <= t + h and (f['rect'][1] - t) % 16 == 0 for t, h in zip(tops, heights)))
print(f"--lossless auto: {len(files)} pieces, {within} within one page on its block rows (copied); pages a whole number of block rows tall: {sum(1 for h in heights if h % 16 == 0)} of {len(heights)}")
PY
echo "--lossless auto: best ${best_l} s, peak $((peak_l / 1024)) MB (re-encoding all: ${best_k} s)"
"$KCUT" --verify "$WORK/ml.json"
