#!/usr/bin/env bash
# Side-by-side: korvel-cut against the naive floor (cut_naive: whole-picture
# TurboJPEG decode + one tjCompress2 per piece, one thread, accurate DCT as
# korvel-cut's encoder; naive_fast: the same with TurboJPEG's default fast
# DCT, shown for reference), ImageMagick and libvips, on a 150-megapixel photo-like JPEG with a 10 x 10 grid and 100
# seeded random rectangles. Prints times, ratios to korvel-cut and peak
# memory, then checks every tool's pieces (sizes, PSNR >= 40 dB against a
# lossless crop of the decoded picture).
#
# Then the lossless part: 100 random pieces whose left and top edges lie on
# the 16-pixel block grid, cut by korvel-cut re-encoding them, by
# korvel-cut --lossless require (blocks copied, file streamed), by one
# TurboJPEG tjTransform call with 100 crops, and by jpegtran -crop once per
# piece (the two korvel-cut runs best of LOSSLESS_RUNS, default 5, taking
# turns); times, peak memory, and the pieces of the lossless tools compared;
# and the floor of any copy, the file's entropy decoding on one thread.
#
#   bench/cut/compare.sh [BUILD_DIR]     (default: build; built if needed)
#   BENCH_WIDTH/BENCH_HEIGHT override the picture size (default 14142 x 10607).
# Then many pieces: the same picture as a 100 x 100 grid (10,000 pieces)
# against a 10 x 10 grid (100 pieces of the same pixels), best of MANY_RUNS
# (default 5) each, taking turns,
# and the file system's own cost of those 10,000 files (file_floor).
#
#   BENCH_PARTS=lossless (or reencode, or many) runs one part only.
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="$(realpath -m "${1:-$ROOT/build}")"
W="${BENCH_WIDTH:-14142}"
H="${BENCH_HEIGHT:-10607}"

# --- tools ------------------------------------------------------------------
source "$ROOT/scripts/lib/common.sh"
ensure_packages imagemagick libvips-tools time libjpeg-turbo-progs

KCUT="$BUILD/src/cut/korvel-cut"
NAIVE="$BUILD/bench/cut/cut_naive"
DATA="$BUILD/bench/cut/cut_benchdata"
CHECK="$BUILD/bench/cut/cut_check"
TJX="$BUILD/bench/cut/cut_tjtransform"
ENTROPY="$BUILD/bench/cut/jpeg_entropy"
FILES="$BUILD/bench/cut/file_floor"
if [ ! -x "$KCUT" ] || [ ! -x "$NAIVE" ] || [ ! -x "$DATA" ] || [ ! -x "$CHECK" ] || [ ! -x "$TJX" ] || [ ! -x "$ENTROPY" ] \
    || [ ! -x "$FILES" ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$BUILD" -j2 --target korvel-cut cut_naive cut_benchdata cut_check cut_tjtransform jpeg_entropy file_floor >/dev/null
fi
PARTS="${BENCH_PARTS:-all}"

WORK="$(mktemp -d "${TMPDIR:-/tmp}/korvel-cut-bench.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

# ImageMagick's Debian policy caps pictures at 128 MP and 256 MiB; raise the
# limits for this run only, through a policy file of our own.
mkdir -p "$WORK/magick"
cat >"$WORK/magick/policy.xml" <<'XML'
<policymap>
  <policy domain="resource" name="memory" value="16GiB"/>
  <policy domain="resource" name="map" value="32GiB"/>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
  <policy domain="resource" name="area" value="8GP"/>
  <policy domain="resource" name="disk" value="64GiB"/>
</policymap>
XML
export MAGICK_CONFIGURE_PATH="$WORK/magick"

# --- data -------------------------------------------------------------------
"$DATA" "$WORK" "$W" "$H"
PIC="$WORK/photo.jpg"
cat "$PIC" >/dev/null # in the page cache for everyone alike
DECODED_MB=$(awk -v w="$W" -v h="$H" 'BEGIN { printf "%.0f", w * h * 3 / 1048576 }')

# --- timing helpers ---------------------------------------------------------
now() { date +%s.%N; }
# Runs one command under GNU time -v; keeps the largest peak RSS (kB) seen.
PEAK=0
CPU=0
timed() {
    local log="$WORK/time.log"
    if ! /usr/bin/time -v -o "$log" "$@" >/dev/null 2>"$WORK/cmd.err"; then
        echo "FAILED: $*" >&2
        cat "$WORK/cmd.err" >&2
        return 1
    fi
    local kb
    kb=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$log")
    ((kb > PEAK)) && PEAK=$kb
    CPU=$(awk -v c="$CPU" -F: '/User time|System time/ { c += $2 } END { printf "%.2f", c }' "$log")
    return 0
}

declare -A TIME MEM CPUS
run_tool() { # name layout command...
    local name=$1 layout=$2
    shift 2
    PEAK=0
    CPU=0
    local t0 t1
    t0=$(now)
    "$@"
    t1=$(now)
    TIME[$name,$layout]=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')
    MEM[$name,$layout]=$((PEAK / 1024))
    CPUS[$name,$layout]=$CPU
    printf '  %-12s %-7s %8.2f s  cpu %7.2f s  %6d MB\n' "$name" "$layout" "${TIME[$name,$layout]}" "$CPU" "${MEM[$name,$layout]}"
}

korvel() { # layout out
    local layout
    if [ "$1" = grid ]; then layout=(--grid 10x10); else layout=(--layers "$WORK/random.json"); fi
    timed "$KCUT" -q --overwrite -d 1 -o "$2" "${layout[@]}" "$PIC"
}
naive() { timed "$NAIVE" "$PIC" "$WORK/$1.txt" "$2"; }
naive_fast() { timed "$NAIVE" --fast-dct "$PIC" "$WORK/$1.txt" "$2"; }
magick() { # one convert: decode once, then clone, crop and write each piece
    local args=("$PIC" -quality 90 -sampling-factor 2x2,1x1,1x1) i=0 x y w h
    while read -r x y w h; do
        args+=("(" +clone -crop "${w}x${h}+${x}+${y}" +repage -write "$2/$i.jpg" +delete ")")
        i=$((i + 1))
    done <"$WORK/$1.txt"
    timed convert "${args[@]}" null:
}
# The vips command writes one file per run, so: decode once into vips' own
# uncompressed format, then one `vips crop` per piece from that file (mapped,
# no decoding); each run's start-up is part of vips' time.
vipscut() {
    local i=0 x y w h
    timed vips copy "$PIC" "$WORK/photo.v"
    while read -r x y w h; do
        timed vips crop "$WORK/photo.v" "$2/$i.jpg[Q=90,subsample-mode=on]" "$x" "$y" "$w" "$h"
        i=$((i + 1))
    done <"$WORK/$1.txt"
    rm -f "$WORK/photo.v"
}

verdict() { awk -v v="$1" -v lim="$2" -v op="$3" 'BEGIN { ok = (op == "le") ? v <= lim : v >= lim; print ok ? "met" : "MISSED" }'; }
echo "picture: ${W} x ${H} ($(((W * H + 500000) / 1000000)) MP), $(du -m "$PIC" | cut -f1) MB JPEG, decoded RGB ${DECODED_MB} MB"
echo "machine: $(nproc) cores; $(uptime | sed 's/.*load/load/') (other work on the machine shows in wall times, not in cpu)"
status=0

reencode_part() {
    TOOLS=(korvel-cut cut_naive naive_fast vips imagemagick)
    for layout in grid random; do
        for tool in "${TOOLS[@]}"; do
            out="$WORK/out/$tool-$layout"
            mkdir -p "$out"
            case $tool in
            korvel-cut) run_tool "$tool" "$layout" korvel "$layout" "$out" ;;
            cut_naive) run_tool "$tool" "$layout" naive "$layout" "$out" ;;
            naive_fast) run_tool "$tool" "$layout" naive_fast "$layout" "$out" ;;
            vips) run_tool "$tool" "$layout" vipscut "$layout" "$out" ;;
            imagemagick) run_tool "$tool" "$layout" magick "$layout" "$out" ;;
            esac
        done
    done

    # --- table ------------------------------------------------------------------
    echo
    printf '%-12s | %-37s | %-37s\n' "" "10x10 grid" "100 random rectangles"
    printf '%-12s | %8s %9s %8s %9s | %8s %9s %8s %9s\n' tool "time s" "x korvel" "cpu s" "peak MB" "time s" "x korvel" "cpu s" "peak MB"
    for tool in "${TOOLS[@]}"; do
        printf '%-12s |' "$tool"
        for layout in grid random; do
            t=${TIME[$tool,$layout]}
            k=${TIME[korvel-cut,$layout]}
            printf ' %8.2f %9.2f %8.2f %9d |' "$t" "$(awk -v a="$t" -v b="$k" 'BEGIN { print a / b }')" "${CPUS[$tool,$layout]}" "${MEM[$tool,$layout]}"
        done
        echo
    done

    echo
    echo "targets (ratios in this run):"
    for layout in grid random; do
        k=${TIME[korvel-cut,$layout]}
        r=$(awk -v a="$k" -v b="${TIME[cut_naive,$layout]}" 'BEGIN { printf "%.2f", a / b }')
        echo "  $layout: korvel-cut / naive floor = $r (target <= 0.5): $(verdict "$r" 0.5 le)"
        r=$(awk -v a="$k" -v b="${TIME[naive_fast,$layout]}" 'BEGIN { printf "%.2f", a / b }')
        echo "  $layout: korvel-cut / naive with TurboJPEG's fast DCT = $r (not a target: other bytes)"
        for other in imagemagick vips; do
            r=$(awk -v a="${TIME[$other,$layout]}" -v b="$k" 'BEGIN { printf "%.2f", a / b }')
            echo "  $layout: $other / korvel-cut = $r (target >= 5): $(verdict "$r" 5 ge)"
        done
        m=${MEM[korvel-cut,$layout]}
        r=$(awk -v a="$m" -v b="$DECODED_MB" 'BEGIN { printf "%.3f", a / b }')
        echo "  $layout: korvel-cut peak ${m} MB / decoded ${DECODED_MB} MB = $r (target < 0.25): $(verdict "$r" 0.25 le)"
    done

    # --- checks -----------------------------------------------------------------
    echo
    for layout in grid random; do
        echo "pieces, $layout:"
        dirs=()
        for tool in "${TOOLS[@]}"; do dirs+=("$WORK/out/$tool-$layout"); done
        "$CHECK" "$PIC" "$WORK/$layout.txt" "${dirs[@]}" | sed "s|$WORK/out/||" || status=1
        same=0
        for f in "$WORK/out/korvel-cut-$layout"/*.jpg; do
            cmp -s "$f" "$WORK/out/cut_naive-$layout/$(basename "$f")" && same=$((same + 1))
        done
        echo "  korvel-cut pieces byte-identical to cut_naive's: $same of $(ls "$WORK/out/korvel-cut-$layout" | wc -l)"
    done
}

# --- lossless ---------------------------------------------------------------
lossless_part() {
    local tools=(lossless tjtransform jpegtran reencode) tool out i x y w h
    echo
    echo "lossless: 100 random pieces on the 16-pixel block grid"
    for tool in "${tools[@]}"; do
        out="$WORK/out/$tool-aligned"
        mkdir -p "$out"
        case $tool in
        lossless | reencode) ;; # below, side by side
        tjtransform) run_tool "$tool" aligned timed "$TJX" "$PIC" "$WORK/aligned.txt" "$out" ;;
        jpegtran)
            jpegtran_all() {
                i=0
                while read -r x y w h; do
                    timed jpegtran -crop "${w}x${h}+${x}+${y}" -outfile "$1/$i.jpg" "$PIC"
                    i=$((i + 1))
                done <"$WORK/aligned.txt"
            }
            run_tool "$tool" aligned jpegtran_all "$out" ;;
        esac
    done
    # The ratio's two sides take turns, best of LOSSLESS_RUNS each: a noisy
    # machine slows single runs by half.
    local runs=${LOSSLESS_RUNS:-5} best_lossless="" best_reencode="" copy
    for i in $(seq "$runs"); do
        for tool in lossless reencode; do
            copy=()
            [ "$tool" = lossless ] && copy=(--lossless require)
            run_tool "$tool" aligned timed "$KCUT" -q --overwrite -d 1 -o "$WORK/out/$tool-aligned" "${copy[@]}" \
                --layers "$WORK/aligned.json" "$PIC"
            if [ "$tool" = lossless ]; then
                if [ -z "$best_lossless" ] || awk -v a="${TIME[lossless,aligned]}" -v b="$best_lossless" 'BEGIN { exit !(a < b) }'; then
                    best_lossless=${TIME[lossless,aligned]}
                fi
            elif [ -z "$best_reencode" ] || awk -v a="${TIME[reencode,aligned]}" -v b="$best_reencode" 'BEGIN { exit !(a < b) }'; then
                best_reencode=${TIME[reencode,aligned]}
            fi
        done
    done
    TIME[lossless,aligned]=$best_lossless
    TIME[reencode,aligned]=$best_reencode
    echo "  (lossless and reencode: best of $runs; cpu and peak of the last run)"
    echo
    printf '%-12s | %8s %11s %8s %9s\n' tool "time s" "x re-encode" "cpu s" "peak MB"
    local k=${TIME[reencode,aligned]}
    for tool in "${tools[@]}"; do
        printf '%-12s | %8.2f %11.2f %8.2f %9d\n' "$tool" "${TIME[$tool,aligned]}" \
            "$(awk -v a="${TIME[$tool,aligned]}" -v b="$k" 'BEGIN { print a / b }')" "${CPUS[$tool,aligned]}" "${MEM[$tool,aligned]}"
    done
    # Coefficients: 64 two-byte values per 8x8 block; 4:2:0 has 1.5 samples a pixel.
    local coef_mb
    coef_mb=$(awk -v w="$W" -v h="$H" 'BEGIN { printf "%.0f", (int((w + 15) / 16) * 2 * int((h + 15) / 16) * 2 * 1.5) * 128 / 1048576 }')
    echo
    echo "targets (ratios in this run):"
    local r
    r=$(awk -v a="${TIME[lossless,aligned]}" -v b="$k" 'BEGIN { printf "%.2f", a / b }')
    echo "  korvel-cut --lossless / korvel-cut re-encode = $r (target <= 0.5): $(verdict "$r" 0.5 le)"
    # The floor: this file has no restart markers, so its entropy-coded data
    # can be read by one thread only, and every piece's blocks come out of it.
    local floor
    floor=$("$ENTROPY" "$PIC" 5)
    r=$(awk -v a="$floor" -v b="$k" 'BEGIN { printf "%.2f", a / b }')
    echo "  floor: entropy decoding alone (jpeg_read_coefficients, one thread, best of 5) ${floor} s = $r x re-encode; korvel-cut --lossless = $(awk -v a="${TIME[lossless,aligned]}" -v b="$floor" 'BEGIN { printf "%.2f", a / b }') x that floor"
    for tool in tjtransform jpegtran; do
        r=$(awk -v a="${TIME[$tool,aligned]}" -v b="${TIME[lossless,aligned]}" 'BEGIN { printf "%.2f", a / b }')
        echo "  $tool / korvel-cut --lossless = $r"
    done
    echo "  memory: korvel-cut --lossless peak ${MEM[lossless,aligned]} MB; the picture's whole coefficient set is ${coef_mb} MB (what tjTransform holds, besides the file and every output)"
    echo
    echo "pieces, lossless tools (korvel-cut --lossless first):"
    "$CHECK" "$PIC" "$WORK/aligned.txt" "$WORK/out/lossless-aligned" "$WORK/out/tjtransform-aligned" "$WORK/out/jpegtran-aligned" | sed "s|$WORK/out/||" || status=1
    for tool in tjtransform jpegtran; do
        local same=0 f
        for f in "$WORK/out/lossless-aligned"/*.jpg; do
            cmp -s "$f" "$WORK/out/$tool-aligned/$(basename "$f")" && same=$((same + 1))
        done
        echo "  korvel-cut --lossless pieces byte-identical to $tool's: $same of $(ls "$WORK/out/lossless-aligned" | wc -l)"
    done
}

# --- many pieces -------------------------------------------------------------
many_part() {
    local runs=${MANY_RUNS:-5} g i best t0 t1 t
    declare -A BEST
    echo
    echo "many pieces: --grid 100x100 (10,000 pieces) against --grid 10x10 (100), best of $runs"
    for i in $(seq "$runs"); do
        for g in 10x10 100x100; do
            # A new folder each run: deleting the last run's files is not timed.
            rm -rf "$WORK/out/many-$g"
            mkdir -p "$WORK/out/many-$g"
            t0=$(now)
            "$KCUT" -q -d 1 -o "$WORK/out/many-$g" --grid "$g" "$PIC"
            t1=$(now)
            t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
            best=${BEST[$g]:-}
            if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then BEST[$g]=$t; fi
            printf '  %-8s run %d: %6.3f s\n' "$g" "$i" "$t"
        done
    done
    local r floor100 floor10
    r=$(awk -v a="${BEST[100x100]}" -v b="${BEST[10x10]}" 'BEGIN { printf "%.2f", a / b }')
    echo "  10,000 pieces / 100 pieces = $r (${BEST[100x100]} s / ${BEST[10x10]} s; target <= 1.25): $(verdict "$r" 1.25 le)"
    for g in 10x10 100x100; do
        rm -rf "$WORK/out/floor-$g"
        mkdir -p "$WORK/out/floor-$g"
    done
    floor100=$("$FILES" "$WORK/out/many-100x100" "$WORK/out/floor-100x100")
    floor10=$("$FILES" "$WORK/out/many-10x10" "$WORK/out/floor-10x10")
    echo "  the file system alone: the same bytes written as plain files (create, write, close; one thread):" \
        "10,000 files ${floor100} s, 100 files ${floor10} s; the difference is" \
        "$(awk -v a="$floor100" -v b="$floor10" -v c="${BEST[10x10]}" 'BEGIN { printf "%.2f", (a - b) / c }') x the 100-piece cut"
    echo "  $(ls "$WORK/out/many-100x100" | wc -l) files, $(du -sm "$WORK/out/many-100x100" | cut -f1) MB"
    rm -rf "$WORK/out/many-"* "$WORK/out/floor-"*
}

case "$PARTS" in
many) many_part ;;
lossless) lossless_part ;;
reencode) reencode_part ;;
*)
    reencode_part
    lossless_part
    many_part
    ;;
esac
exit $status
