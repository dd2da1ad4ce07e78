#!/usr/bin/env bash
# A folder conversion side by side: 40 JPEG photos of 1600 x 1200 (quality 90, 4:2:0)
# halved with interpolation and written at quality 75, by the program in one process and
# by each installed peer. Prints the median wall and processor times of five runs and files
# per second (from the median wall time) for each, all from the same run of this script on
# the same folder.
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

runs=5
source "$top/bench/peer_timing.sh"

# A rate counts only when the last run wrote one output a photo.
check_outputs() {
  local written
  written="$(find "$work/out" -type f | wc -l)"
  if [ "$written" -ne "$count" ]; then echo "  ($1 wrote $written of $count files: its rate does not count)"; fi
}

printf '%-44s %8s %8s %10s\n' "tool" "wall ms" "cpu ms" "files/s"
cd "$work"
qob_resize="$(median_of_runs env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/config" \
  "$qob" 'in/*.jpg' /Resize=0.5 /Quality=75 /SaveFile=out/x.jpg /Exit=0)"
row "qob /Resize=0.5 /Quality=75" "$qob_resize"
check_outputs qob
row "qob full size /Quality=75" \
  "$(median_of_runs env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/config" \
     "$qob" 'in/*.jpg' /Quality=75 /SaveFile=out/x.jpg /Exit=0)"
check_outputs qob

if command -v vipsthumbnail >/dev/null 2>&1; then
  vips_resize="$(median_of_runs sh -c 'cd in && vipsthumbnail -s 800x600 -o "$0/%s.jpg[Q=75]" *.jpg' "$work/out")"
  row "vipsthumbnail -s 800x600" "$vips_resize"
  check_outputs vipsthumbnail
else
  echo "vipsthumbnail is not installed: scripts/setup installs it (libvips-tools)"
fi
if command -v gm >/dev/null 2>&1; then
  row "gm mogrify -resize 50%" \
    "$(median_of_runs sh -c 'cd in && gm mogrify -output-directory "$0" -resize 50% -quality 75 *.jpg' "$work/out")"
  check_outputs gm
else
  echo "GraphicsMagick is not installed: scripts/setup installs it"
fi
if [ -x /usr/bin/mogrify ]; then
  row "ImageMagick mogrify -resize 50%" \
    "$(median_of_runs sh -c 'cd in && /usr/bin/mogrify -path "$0" -resize 50% -quality 75 *.jpg' "$work/out")"
  check_outputs mogrify
else
  echo "ImageMagick's mogrify is not installed: scripts/setup installs it"
fi

# The halving's rate beside vipsthumbnail's, both from their median wall times.
if [ -n "${vips_resize:-}" ]; then
  awk -v q="${qob_resize%% *}" -v v="${vips_resize%% *}" \
    'BEGIN { if (q > 0) printf "qob /Resize=0.5 files/s over vipsthumbnail files/s: %.2f\n", v / q }'
fi
