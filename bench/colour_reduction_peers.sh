#!/usr/bin/env bash
# Colour reduction side by side: the program's three methods and two peer tools reduce the
# same 1600 x 1200 photo-like pictures (a smooth one, and a grainy one with several times
# more occupied 6-5-5 cells) to 256 colours with Floyd-Steinberg dithering. For
# each: the best of three runs in wall and processor time (milliseconds), and the PSNR
# against the original, plain and after a 3 x 3 box blur of both pictures (the blur
# credits dithering that averages out to the right colour).
#
#   bench/colour_reduction_peers.sh [build folder]      (default: build)
#
# The program's figures are for the reduction in memory (QuantiseImage); the peers' are
# whole runs, which also read and write their files: the line "ImageMagick, reading and
# writing only" gives that share for ImageMagick. pngquant reads and writes PNG.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
bench="$build/colour_reduction_bench"
if [ ! -x "$bench" ]; then
  cmake --build "$build" --target colour_reduction_bench >/dev/null
fi
magick=/usr/bin/convert
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Prints "wall processor" in milliseconds, the best of three runs of the command.
best_of_three() {
  local best_wall="" best_cpu="" times wall cpu
  for _ in 1 2 3; do
    times="$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1 )"
    read -r wall cpu <<<"$(awk '{ printf "%d %d", $1 * 1000, ($2 + $3) * 1000 }' <<<"$times")"
    if [ -z "$best_wall" ] || [ "$wall" -lt "$best_wall" ]; then best_wall=$wall; fi
    if [ -z "$best_cpu" ] || [ "$cpu" -lt "$best_cpu" ]; then best_cpu=$cpu; fi
  done
  echo "$best_wall $best_cpu"
}

row() { # name wall cpu psnr psnr-blur
  printf '%-40s %8s %8s %9s %9s\n' "$@"
}

row "tool" "wall ms" "cpu ms" "PSNR dB" "blur dB"
for picture in smooth grainy; do
  "$bench" --write-ppm "$work/photo.ppm" "$picture"
  "$bench" --table "$picture"

  if [ -x "$magick" ]; then
    read -r wall cpu <<<"$(best_of_three "$magick" "$work/photo.ppm" -dither FloydSteinberg -colors 256 "$work/magick.ppm")"
    read -r psnr blur <<<"$("$bench" --psnr "$work/photo.ppm" "$work/magick.ppm")"
    row "ImageMagick -dither FloydSteinberg" "$wall" "$cpu" "$psnr" "$blur"
    read -r wall cpu <<<"$(best_of_three "$magick" "$work/photo.ppm" "$work/copy.ppm")"
    row "ImageMagick, reading and writing only" "$wall" "$cpu" "-" "-"
  else
    echo "ImageMagick ($magick) is not installed: scripts/setup installs it"
  fi

  if command -v pngquant >/dev/null 2>&1 && [ -x "$magick" ]; then
    "$magick" "$work/photo.ppm" "$work/photo.png"
    read -r wall cpu <<<"$(best_of_three pngquant --force --output "$work/quant.png" 256 "$work/photo.png")"
    "$magick" "$work/quant.png" "$work/quant.ppm"
    read -r psnr blur <<<"$("$bench" --psnr "$work/photo.ppm" "$work/quant.ppm")"
    row "pngquant 256 (PNG in and out)" "$wall" "$cpu" "$psnr" "$blur"
  else
    echo "pngquant is not installed: scripts/setup installs it"
  fi
done
