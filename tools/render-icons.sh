#!/usr/bin/env bash
# Renders every web/data/icons/*.svg to the PNG beside it, at the pixel size
# the SVG declares (width and height on its root element). Needs rsvg-convert
# (Debian: librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../web/data/icons"
for svg in *.svg; do
  width=$(sed -n 's/.*<svg[^>]* width="\([0-9]*\)".*/\1/p' "$svg" | head -1)
  height=$(sed -n 's/.*<svg[^>]* height="\([0-9]*\)".*/\1/p' "$svg" | head -1)
  rsvg-convert --width "$width" --height "$height" --output "${svg%.svg}.png" "$svg"
  echo "${svg%.svg}.png: ${width}x${height}"
done
