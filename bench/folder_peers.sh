#!/usr/bin/env bash
# A folder conversion side by side: 40 JPEG photos of 1600 x 1200 (quality 90, 4:2:0)
# halved with interpolation and written at quality 75, by the program in one process and
# by each installed peer. Prints files per second for each, the best of three runs, all
# from the same run of this script on the same folder.
#
#   bench/folder_peers.sh [build folder] [number of photos]   (defaults: build, 40)
#
# The program's full-size conversion of the same folder (no resize) is printed as well. The
# peers run inside the input folder (GraphicsMagick keeps an input's folder under its
# output folder); a tool that did not write every output is marked.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build}" && pwd)"
count="${2:-40}"
qob="$build/qob"
if [ ! -x "$qob" ]; then
  cmake --build "$build" --target qob >/dev/null
fi
magick=/usr/bin/convert
[ -x "$magick" ] || magick="$(command -v convert || true)"
if [ -z "$magick" ]; then
  echo "ImageMagick's convert is needed to make the photos: scripts/setup installs it" >&2
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"

# Photo-like pictures: a smooth fractal colour field with a little grain (detail for the
# encoder), made once; each photo is it rolled by its own offset, so that no two are alike.
"$magick" -seed 7 -size 1600x1200 plasma:fractal -blur 0x2 -attenuate 0.3 +noise Gaussian "$work/base.ppm"
for ((k = 0; k < count; ++k)); do
  "$magick" "$work/base.ppm" -roll "+$((k * 37))+$((k * 23))" \
    -sampling-factor 2x2 -quality 90 "$work/in/photo$(printf '%02d' "$k").jpg"
done

# Prints the best wall time of three runs in milliseconds; the output folder is emptied
# before each run.
best_of_three() {
  local best="" times wall
  for _ in 1 2 3; do
    rm -rf "$work/out" && mkdir -p "$work/out"
    times="$( { TIMEFORMAT='%R'; time "$@" >/dev/null 2>&1; } 2>&1 )"
    wall="$(awk '{ printf "%d", $1 * 1000 }' <<<"$times")"
    if [ -z "$best" ] || [ "$wall" -lt "$best" ]; then best=$wall; fi
  done
  echo "$best"
}

row() { # tool milliseconds
  local rate
  rate="$(awk -v n="$count" -v ms="$2" 'BEGIN { if (ms > 0) printf "%.1f", n * 1000 / ms; else print "-" }')"
  printf '%-44s %8s %10s\n' "$1" "$2" "$rate"
}

# A rate counts only when the last run wrote one output a photo.
check_outputs() {
  local written
  written="$(find "$work/out" -type f | wc -l)"
  if [ "$written" -ne "$count" ]; then echo "  ($1 wrote $written of $count files: its rate does not count)"; fi
}

printf '%-44s %8s %10s\n' "tool" "wall ms" "files/s"
cd "$work"
row "qob /Resize=0.5 /Quality=75" \
  "$(best_of_three env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/config" \
     "$qob" 'in/*.jpg' /Resize=0.5 /Quality=75 /SaveFile=out/x.jpg /Exit=0)"
check_outputs qob
row "qob full size /Quality=75" \
  "$(best_of_three env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/config" \
     "$qob" 'in/*.jpg' /Quality=75 /SaveFile=out/x.jpg /Exit=0)"
check_outputs qob

if command -v vipsthumbnail >/dev/null 2>&1; then
  row "vipsthumbnail -s 800x600" \
    "$(best_of_three sh -c 'cd in && vipsthumbnail -s 800x600 -o "$0/%s.jpg[Q=75]" *.jpg' "$work/out")"
  check_outputs vipsthumbnail
else
  echo "vipsthumbnail is not installed: scripts/setup installs it (libvips-tools)"
fi
if command -v gm >/dev/null 2>&1; then
  row "gm mogrify -resize 50%" \
    "$(best_of_three sh -c 'cd in && gm mogrify -output-directory "$0" -resize 50% -quality 75 *.jpg' "$work/out")"
  check_outputs gm
else
  echo "GraphicsMagick is not installed: scripts/setup installs it"
fi
if [ -x /usr/bin/mogrify ]; then
  row "ImageMagick mogrify -resize 50%" \
    "$(best_of_three sh -c 'cd in && /usr/bin/mogrify -path "$0" -resize 50% -quality 75 *.jpg' "$work/out")"
  check_outputs mogrify
else
  echo "ImageMagick's mogrify is not installed: scripts/setup installs it"
fi
