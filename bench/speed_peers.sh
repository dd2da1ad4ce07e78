#!/usr/bin/env bash
# Whole-process speed side by side with installed peers, on the same files in the same run:
#
#   1600 x 1200 grainy picture to 256 colours, method 3, written as GIF
#                                   vs  ImageMagick -dither FloydSteinberg -colors 256
#   the same with method 2          vs  the same peer
#   256-colour GIF to GIF, 1600 x 1200 and 6000 x 4000   vs  gm convert
#   JPEG load of 6000 x 4000 (quality 90, 4:2:0)         vs  djpeg -ppm (processor time),
#                                   and what holding the picture adds (start-up, fresh pages)
#
#   bench/speed_peers.sh [build folder] [runs]      (defaults: build, 7)
#
# Each figure is the median of the runs (wall and processor time, user + system, in
# milliseconds); the ratios are the program's over the peer's, of processor time and of
# wall time. On a machine shared with other work the wall time wanders with the load (and
# a peer that starts threads waits for them); the processor time is the work itself.
# The program's JPEG load is a whole run that loads the file and exits (`qob big.jpg
# /Quality=90 /Exit=0`, no display, nothing written: its start-up and the pixel memory it
# fills are part of it); djpeg writes its PPM to /dev/null. Another program built from
# other sources can be timed with QOB=path.
#
# The grainy picture comes from colour_reduction_bench (--write-bmp PATH grainy); the
# 6000 x 4000 picture is it enlarged by GraphicsMagick; the 256-colour GIFs are the
# program's own method 2 reductions of them, and the JPEG is its own quality 90 writing.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build}" && pwd)"
runs="${2:-7}"
qob="${QOB:-$build/qob}"
bench="$build/colour_reduction_bench"
for target in qob colour_reduction_bench; do
  if [ ! -x "$build/$target" ]; then
    cmake --build "$build" --target "$target" >/dev/null
  fi
done
magick=/usr/bin/convert
[ -x "$magick" ] || magick="$(command -v convert || true)"
gm="$(command -v gm || true)"
djpeg="$(command -v djpeg || true)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The program runs headless with a configuration folder of its own.
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME"
unset DISPLAY WAYLAND_DISPLAY

# Prints "wall processor" in milliseconds: the medians of $runs runs of the command.
median_times() {
  local walls=() cpus=() times wall cpu
  for ((k = 0; k < runs; ++k)); do
    times="$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1 )"
    read -r wall cpu <<<"$(awk '{ printf "%d %d", $1 * 1000, ($2 + $3) * 1000 }' <<<"$times")"
    walls+=("$wall")
    cpus+=("$cpu")
  done
  local middle=$((runs / 2))
  echo "$(printf '%s\n' "${walls[@]}" | sort -n | sed -n "$((middle + 1))p")" \
       "$(printf '%s\n' "${cpus[@]}" | sort -n | sed -n "$((middle + 1))p")"
}

row() { # task qob-wall qob-cpu peer peer-wall peer-cpu cpu-ratio wall-ratio
  printf '%-34s %7s %7s   %-20s %7s %7s %9s %10s\n' "$@"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

"$bench" --write-bmp "$work/grainy.bmp" grainy
cells="$("$bench" --cells grainy)"
"$qob" "$work/grainy.bmp" /DitherPasses=2 /SaveFile="$work/small.gif" /Exit=0 >/dev/null

echo "medians of $runs runs, milliseconds (wall, processor); ratios qob / peer"
row "task" "qob" "cpu" "peer" "wall" "cpu" "cpu ratio" "wall ratio"

if [ -x "$magick" ]; then
  read -r pw pc <<<"$(median_times "$magick" "$work/grainy.bmp" -dither FloydSteinberg -colors 256 "$work/magick.gif")"
  for method in 3 2; do
    read -r qw qc <<<"$(median_times "$qob" "$work/grainy.bmp" /DitherPasses=$method /SaveFile="$work/m.gif" /Exit=0)"
    row "grainy 1600x1200 method $method to GIF" "$qw" "$qc" "ImageMagick FS 256" "$pw" "$pc" \
      "$(ratio "$qc" "$pc")" "$(ratio "$qw" "$pw")"
  done
  echo "  (the grainy picture occupies $cells 6-5-5 cells)"
else
  echo "ImageMagick's convert is not installed: scripts/setup installs it"
fi

if [ -n "$gm" ]; then
  "$gm" convert "$work/grainy.bmp" -resize '6000x4000!' "$work/large.bmp"
  "$qob" "$work/large.bmp" /DitherPasses=2 /SaveFile="$work/large.gif" /Exit=0 >/dev/null
  for size in small large; do
    label="1600x1200"
    [ "$size" = large ] && label="6000x4000"
    read -r qw qc <<<"$(median_times "$qob" "$work/$size.gif" /SaveFile="$work/out.gif" /Exit=0)"
    read -r pw pc <<<"$(median_times "$gm" convert "$work/$size.gif" "$work/gm.gif")"
    row "256-colour GIF to GIF $label" "$qw" "$qc" "gm convert" "$pw" "$pc" "$(ratio "$qc" "$pc")" "$(ratio "$qw" "$pw")"
  done
else
  echo "GraphicsMagick (gm) is not installed: scripts/setup installs it"
fi

if [ -n "$djpeg" ] && [ -f "$work/large.bmp" ]; then
  "$qob" "$work/large.bmp" /Quality=90 /SaveFile="$work/large.jpg" /Exit=0 >/dev/null
  read -r qw qc <<<"$(median_times "$qob" "$work/large.jpg" /Quality=90 /Exit=0)"
  read -r pw pc <<<"$(median_times "$djpeg" -ppm -outfile /dev/null "$work/large.jpg")"
  row "JPEG 6000x4000 q90 load" "$qw" "$qc" "djpeg -ppm" "$pw" "$pc" "$(ratio "$qc" "$pc")" "$(ratio "$qw" "$pw")"
  # What a load that holds the picture cannot do without, beside the decoding that djpeg
  # does too (djpeg writes each row out and never holds the picture): the program's start-up
  # (a 16 x 16 JPEG loaded) and the system's work of giving the 24-bit pixel memory,
  # (height + 100) x (width + 100) x 3 bytes, its fresh pages in one request, as the program
  # asks for them (processor time of that request alone, median of the runs in one process).
  "$gm" convert "$work/large.jpg" -resize 16x16 "$work/tiny.jpg"
  read -r _ sc <<<"$(median_times "$qob" "$work/tiny.jpg" /Quality=90 /Exit=0)"
  pages="$(python3 - $((4100 * 6100 * 3)) "$runs" <<'PAGES'
import mmap, resource, sys
size, runs = int(sys.argv[1]), int(sys.argv[2])
times = []
for _ in range(runs):
    before = resource.getrusage(resource.RUSAGE_SELF)
    block = mmap.mmap(-1, size, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS)
    block.madvise(23)  # MADV_POPULATE_WRITE
    after = resource.getrusage(resource.RUSAGE_SELF)
    block.close()
    times.append((after.ru_stime - before.ru_stime + after.ru_utime - before.ru_utime) * 1000)
print(int(round(sorted(times)[len(times) // 2])))
PAGES
)"
  echo "  beside djpeg's work a load that holds the picture needs its start-up, $sc ms, and the" \
       "fresh pages of its pixel memory, $pages ms: $(ratio "$((sc + pages))" "$pc") of djpeg's time"
else
  echo "djpeg (libjpeg-turbo-progs) or gm is not installed: scripts/setup installs them"
fi
