#!/usr/bin/env bash
# Thumbnail sheets of a folder side by side: 100 JPEG photos of 1600 x 1200 (quality 90,
# 4:2:0, grainy) drawn as thumbnails of 100 x 100 on sheets of 1024 x 768 written at
# quality 75, by the program (build/sheet_bench builds and saves every sheet of the folder
# as the Build ThumbNails command does, with the file names under the thumbnails) and by
# each installed peer: ImageMagick's montage (9 x 6 tiles of 100 x 100, no labels) and
# vipsthumbnail (thumbnails of 100 x 100) joined into one sheet by vips arrayjoin. Prints
# the median wall and processor times of five runs and files per second (from the median
# wall time) for each, all from the same run of this script on the same folder. The
# program is timed twice: as it builds sheets (each JPEG decoded only in the rows its
# thumbnail samples) and with full loads (the same sheets), to show what the skipping gains.
#
#   bench/sheet_peers.sh [build folder] [number of photos]   (defaults: build, 100)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build}" && pwd)"
count="${2:-100}"
runs=5
sheets="$build/sheet_bench"
if [ ! -x "$sheets" ]; then
  cmake --build "$build" --target sheet_bench >/dev/null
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

# Photo-like pictures: a smooth fractal colour field with grain, made once; each photo is
# it rolled by its own offset, so that no two are alike.
"$magick" -seed 7 -size 1600x1200 plasma:fractal -blur 0x2 -attenuate 0.3 +noise Gaussian "$work/base.ppm"
for ((k = 0; k < count; ++k)); do
  "$magick" "$work/base.ppm" -roll "+$((k * 37))+$((k * 23))" \
    -sampling-factor 2x2 -quality 90 "$work/in/photo$(printf '%03d' "$k").jpg"
done

source "$top/bench/peer_timing.sh"

# A time counts only when the last run wrote a sheet.
check_written() {
  if [ -z "$(find "$work/out" -type f -name '*.jpg' | head -n 1)" ]; then
    echo "  ($1 wrote no sheet: its rate does not count)"
  fi
}

printf '%-44s %8s %8s %10s\n' "tool" "wall ms" "cpu ms" "files/s"
cd "$work"
row "qob thumbnail sheets" "$(median_of_runs "$sheets" "$work/in" "$work/out")"
check_written qob
row "qob thumbnail sheets, full loads" "$(median_of_runs "$sheets" "$work/in" "$work/out" full)"
check_written qob
mkdir -p "$work/sampled" "$work/full"
"$sheets" "$work/in" "$work/sampled" >/dev/null && "$sheets" "$work/in" "$work/full" full >/dev/null
if diff -rq "$work/sampled" "$work/full" >/dev/null; then
  echo "  (qob's sheets are byte for byte the same either way)"
else
  echo "  (qob's sheets differ between the two ways: the skipping is wrong)"
fi

if [ -x /usr/bin/montage ]; then
  row "ImageMagick montage 100x100, 9x6" \
    "$(median_of_runs /usr/bin/montage 'in/*.jpg' -geometry 100x100+5+5 -tile 9x6 -quality 75 "$work/out/sheet.jpg")"
  check_written montage
else
  echo "ImageMagick's montage is not installed: scripts/setup installs it"
fi
if command -v vipsthumbnail >/dev/null 2>&1 && command -v vips >/dev/null 2>&1; then
  # The thumbnails, then one sheet of them nine across.
  vips_sheet() {
    mkdir -p "$work/out/thumbs"
    (cd in && vipsthumbnail -s 100x100 -o "$work/out/thumbs/%s.v" *.jpg)
    vips arrayjoin "$(ls "$work"/out/thumbs/*.v | tr '\n' ' ')" "$work/out/sheet.jpg[Q=75]" --across 9 --shim 10
  }
  row "vipsthumbnail 100x100 + vips arrayjoin" "$(median_of_runs vips_sheet)"
  check_written vipsthumbnail
else
  echo "vipsthumbnail is not installed: scripts/setup installs it (libvips-tools)"
fi
