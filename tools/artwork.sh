#!/usr/bin/env bash
# Rasterises the SVG artwork in assets/art into the PNG files the pages and
# the host use. Run before the interface build; the PNGs are not committed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
art="$here/assets/art"
out="$here/assets/public"
mkdir -p "$out"
render() { # svg size output
  local src="$art/$1" dst="$out/$3"
  if [ ! -f "$dst" ] || [ "$src" -nt "$dst" ] || [ "$0" -nt "$dst" ]; then
    rsvg-convert -w "$2" -h "$2" -o "$dst" "$src"
  fi
}
render veldrane-doc.svg 192 icon-192.png
render veldrane-doc.svg 512 icon-512.png
render veldrane-doc.svg 180 apple-touch-icon.png
render veldrane-doc.svg 256 veldrane-doc.png
