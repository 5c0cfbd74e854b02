#!/usr/bin/env bash
# Rasterises the SVG artwork in assets/art into the PNG files the pages and
# the host use. Run before the interface build; the PNGs are not committed.
#
# Lettering in the marks is set in the interface's own typefaces. The
# rasteriser shapes text with HarfBuzz, which cannot read the web font
# containers, so the static WOFF files of the needed weights are unpacked
# into plain TrueType in a private font folder first.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
art="$here/assets/art"
out="$here/assets/public"
mkdir -p "$out/splash/apps"

stale() { # output sources...
  local dst=$1 src
  shift
  [ -f "$dst" ] || return 0
  for src in "$@" "$0"; do [ "$src" -nt "$dst" ] && return 0; done
  return 1
}

woff_to_ttf=$(cat <<'JS'
// WOFF 1 to TrueType: each table is zlib-deflated when that made it smaller.
import { readFileSync, writeFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';
const [src, dst] = process.argv.slice(1);
const w = readFileSync(src);
if (w.toString('latin1', 0, 4) !== 'wOFF') throw new Error(src + ': not a WOFF file');
const flavor = w.readUInt32BE(4);
const n = w.readUInt16BE(12);
const tables = [];
for (let i = 0; i < n; i++) {
  const o = 44 + i * 20;
  const off = w.readUInt32BE(o + 4);
  const comp = w.readUInt32BE(o + 8);
  const orig = w.readUInt32BE(o + 12);
  const raw = w.subarray(off, off + comp);
  tables.push({ tag: w.subarray(o, o + 4), sum: w.readUInt32BE(o + 16), data: comp < orig ? inflateSync(raw) : raw });
}
let range = 1;
let shift = 0;
while (range * 2 <= n) {
  range *= 2;
  shift++;
}
const head = Buffer.alloc(12 + 16 * n);
head.writeUInt32BE(flavor, 0);
head.writeUInt16BE(n, 4);
head.writeUInt16BE(range * 16, 6);
head.writeUInt16BE(shift, 8);
head.writeUInt16BE((n - range) * 16, 10);
const parts = [head];
let at = head.length;
tables.forEach((t, i) => {
  const r = 12 + i * 16;
  t.tag.copy(head, r);
  head.writeUInt32BE(t.sum, r + 4);
  head.writeUInt32BE(at, r + 8);
  head.writeUInt32BE(t.data.length, r + 12);
  const pad = (4 - (t.data.length % 4)) % 4;
  parts.push(t.data, Buffer.alloc(pad));
  at += t.data.length + pad;
});
writeFileSync(dst, Buffer.concat(parts));
JS
)

fonts=""
font_setup() {
  [ -n "$fonts" ] && return
  fonts=$(mktemp -d)
  trap 'rm -rf "$fonts"' EXIT
  local fs="$here/node_modules/@fontsource" f
  for f in playfair-display/files/playfair-display-latin-500-italic \
    newsreader/files/newsreader-latin-500-italic \
    manrope/files/manrope-latin-800-normal \
    manrope/files/manrope-latin-600-normal \
    jetbrains-mono/files/jetbrains-mono-latin-500-normal; do
    node --input-type=module -e "$woff_to_ttf" "$fs/$f.woff" "$fonts/$(basename "$f").ttf"
  done
  cat >"$fonts/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>$fonts</dir><cachedir>$fonts/cache</cachedir></fontconfig>
CONF
  export FONTCONFIG_FILE="$fonts/fonts.conf"
}

square() { # svg size output
  local src="$art/$1" dst="$out/$3"
  if stale "$dst" "$src"; then rsvg-convert -w "$2" -h "$2" -o "$dst" "$src"; fi
}

lettered() { # svg height output
  local src="$art/$1" dst="$out/$3"
  if stale "$dst" "$src"; then
    font_setup
    rsvg-convert -h "$2" -o "$dst" "$src"
  fi
}

square veldrane-doc.svg 192 icon-192.png
square veldrane-doc.svg 512 icon-512.png
square veldrane-doc.svg 180 apple-touch-icon.png
square veldrane-doc.svg 256 veldrane-doc.png
square veldrane-doc.svg 1024 veldrane.png
lettered veldrane-logo-text.svg 96 veldrane-logo-text.png
lettered tarnwick-logo.svg 126 splash/tarnwick-logo.png
for app in tessel orrery quire cairn; do
  square "apps/$app.svg" 128 "splash/apps/$app.png"
done
