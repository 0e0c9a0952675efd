#!/usr/bin/env bash
# korvel-cut --tile on a thousand-megapixel picture with transparency,
# against libvips' dzsave writing the same tiles: a 40000 x 25000 RGBA
# picture (a real picture repeated 10 x 10, its alpha a ramp made from its
# green channel), stored twice:
#   big.png   RGBA PNG, 8 bits, not interlaced (read in rows, in order)
#   big.tif   tiled BigTIFF, 512 x 512 tiles, Deflate
# each cut into 512 x 512 tiles by
#   korvel-cut --tile 512x512 --format png           vips dzsave --suffix .png
#   korvel-cut --tile 512x512 --background black     vips dzsave --suffix .jpg[Q=90,subsample-mode=on]
# (vips lays alpha on black for JPEG; korvel-cut is told the same colour).
# Prints each one's time and peak memory (best of BENCH_RUNS runs), the
# ratios korvel-cut / vips (target <= 0.5) and checks every tile: the PNG
# tiles pixel for pixel, alpha included, against vips' (png_tile_check),
# the JPEG tiles within 1 level on average (tile_check). Target peak memory
# for korvel-cut: under 200 MB. For the PNG it also times libpng reading the
# file and nothing else (png_read_floor, one zlib stream inflated on one
# thread): no cut of it can be faster, and its ratio to vips is printed too.
#
#   bench/cut/alpha-gigapixel.sh [BUILD_DIR]   (default: build)
#   BENCH_WIDTH/BENCH_HEIGHT  picture size (default 40000 x 25000; multiples of 10)
#   BENCH_RUNS                runs of each tool (default 1)
#   BENCH_FORMATS             which sources (default "png tif")
#   BENCH_OUTPUTS             which tiles (default "png jpg")
#   BENCH_KEEP                a folder where the pictures are made once and kept
#                             for later runs (default: made anew, removed)
# On a shared machine, run it under a lock so no two benchmarks overlap:
#   flock /tmp/korvel-bench.lock bench/cut/alpha-gigapixel.sh
# The pictures (about 3 GB for the default size) and the tiles are made in a
# temporary folder under TMPDIR and removed at the end.
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="$(realpath -m "${1:-$ROOT/build}")"
W="${BENCH_WIDTH:-40000}"
H="${BENCH_HEIGHT:-25000}"
T=512
RUNS="${BENCH_RUNS:-1}"
FORMATS="${BENCH_FORMATS:-png tif}"
OUTPUTS="${BENCH_OUTPUTS:-png jpg}"
KEEP="${BENCH_KEEP:-}"
SOURCE="${BENCH_SOURCE:-/usr/share/backgrounds/gnome/adwaita-l.webp}"

source "$ROOT/scripts/lib/common.sh"
ensure_packages libvips-tools time gnome-backgrounds

KCUT="$BUILD/src/cut/korvel-cut"
CHECK="$BUILD/bench/cut/tile_check"
PCHECK="$BUILD/bench/cut/png_tile_check"
FLOOR="$BUILD/bench/cut/png_read_floor"
for tool in "$KCUT" "$CHECK" "$PCHECK" "$FLOOR"; do
    [ -x "$tool" ] || { echo "build korvel-cut, tile_check, png_tile_check and png_read_floor first" >&2; exit 1; }
done

WORK="$(mktemp -d "${TMPDIR:-/tmp}/korvel-alpha.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
PICS="$WORK"
if [ -n "$KEEP" ]; then
    PICS="$(realpath -m "$KEEP")/${W}x${H}"
    mkdir -p "$PICS"
fi

# --- the pictures ---------------------------------------------------------------
for f in $FORMATS; do
    [ -s "$PICS/big.$f" ] && continue
    [ -s "$WORK/big.v" ] || {
        vips thumbnail "$SOURCE" "$WORK/piece.v" $((W / 10)) --height $((H / 10)) --size force
        vips extract_band "$WORK/piece.v" "$WORK/green.v" 1
        vips bandjoin "$WORK/piece.v $WORK/green.v" "$WORK/rgba.v"
        vips replicate "$WORK/rgba.v" "$WORK/big.v" 10 10
    }
    case $f in
    png) vips pngsave "$WORK/big.v" "$PICS/big.png.part" --compression 1 ;;
    tif) vips tiffsave "$WORK/big.v" "$PICS/big.tif.part" --tile --tile-width 512 --tile-height 512 --bigtiff --compression deflate ;;
    esac
    mv "$PICS/big.$f.part" "$PICS/big.$f"
done
rm -f "$WORK"/*.v
echo "pictures: ${W} x ${H} RGBA; $(cd "$PICS" && du -m big.* | tr '\t' ' ' | paste -sd, -) MB; tiles ${T} x ${T};" \
    "$(nproc --all) cores, $(taskset -cp $$ | sed 's/.*: //') used; load: $(cut -d' ' -f1-3 /proc/loadavg)"

timed() {
    /usr/bin/time -f "%e %M" -o "$WORK/time.log" "$@" >/dev/null 2>"$WORK/err.log" || {
        cat "$WORK/err.log" >&2
        exit 1
    }
    read -r SECS PEAK_KB <"$WORK/time.log"
}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b < a ? b : a) }'; }

status=0
for f in $FORMATS; do
    PIC="$PICS/big.$f"
    cat "$PIC" >/dev/null # in the page cache for both tools alike
    floor=
    if [ $f = png ]; then
        floor=1e30
        for ((run = 1; run <= RUNS; run++)); do
            floor=$(min "$floor" "$("$FLOOR" "$PIC")")
        done
        echo "png: libpng reading it alone (the floor) ${floor} s, best of $RUNS"
    fi
    for out in $OUTPUTS; do
        best_k=1e30 best_v=1e30 peak_k=0 peak_v=0
        for ((run = 1; run <= RUNS; run++)); do
            rm -rf "$WORK/k" "$WORK/v_files" "$WORK/v.dzi"
            if [ $out = png ]; then
                timed "$KCUT" -q -d 1 --tile "${T}x${T}" --format png -o "$WORK/k" "$PIC"
            else
                timed "$KCUT" -q -d 1 --tile "${T}x${T}" --background black -o "$WORK/k" "$PIC"
            fi
            k=$SECS; peak_k=$(( PEAK_KB > peak_k ? PEAK_KB : peak_k ))
            if [ $out = png ]; then
                timed vips dzsave "$PIC" "$WORK/v" --depth one --tile-size $T --overlap 0 --suffix .png
            else
                timed vips dzsave "$PIC" "$WORK/v" --depth one --tile-size $T --overlap 0 --suffix '.jpg[Q=90,subsample-mode=on]'
            fi
            v=$SECS; peak_v=$(( PEAK_KB > peak_v ? PEAK_KB : peak_v ))
            best_k=$(min "$best_k" "$k")
            best_v=$(min "$best_v" "$v")
            echo "$f -> $out, run $run: korvel-cut ${k} s, vips dzsave ${v} s (load $(cut -d' ' -f1 /proc/loadavg))"
        done
        awk -v k="$best_k" -v v="$best_v" -v pk="$peak_k" -v pv="$peak_v" -v n="$f -> $out" 'BEGIN {
            printf "%s: korvel-cut %.1f s, peak %d MB (target < 200 MB); vips dzsave %.1f s, peak %d MB; ratio %.3f (target <= 0.5)\n",
                n, k, pk / 1024, v, pv / 1024, k / v }'
        [ -z "$floor" ] || awk -v f="$floor" -v v="$best_v" -v n="$f -> $out" \
            'BEGIN { printf "%s: the floor (libpng reading alone) / vips dzsave %.3f\n", n, f / v }'
        echo -n "$f -> $out tiles: "
        if [ $out = png ]; then
            "$PCHECK" "$WORK/k" "$WORK/v_files/0" "$W" "$H" "$T" || status=1
        else
            "$CHECK" "$WORK/k" "$WORK/v_files/0" "$W" "$H" "$T" || status=1
        fi
    done
done
exit $status
