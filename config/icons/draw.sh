#!/usr/bin/env bash
# Draws the application icon (three lime strokes on a dark rounded square)
# and writes the five icon files the configuration names. Run by hand after
# changing the drawing; the results are committed.
set -euo pipefail
cd "$(dirname "$0")"
im=/usr/bin/convert  # ImageMagick itself, not a wrapper earlier on PATH
master=$(mktemp --suffix=.png)
trap 'rm -f "$master" ic07.png ic08.png ic09.png' EXIT
"$im" -size 512x512 xc:none \
  -fill '#161b19' -draw 'roundrectangle 16,16 495,495 104,104' \
  -fill '#c5ff00' -draw 'polygon 120,392 188,392 280,120 212,120' \
  -draw 'polygon 216,392 284,392 376,120 308,120' \
  -fill '#c5ff008c' -draw 'polygon 312,392 380,392 472,120 404,120' \
  "PNG32:$master"
"$im" "$master" -resize 32x32 PNG32:32x32.png
"$im" "$master" -resize 128x128 PNG32:128x128.png
"$im" "$master" -resize 256x256 PNG32:128x128@2x.png
"$im" "$master" -define icon:auto-resize=256,128,64,48,32,16 icon.ico
# The Apple icon container: a header and typed PNG chunks (128, 256, 512).
"$im" "$master" -resize 128x128 PNG32:ic07.png
"$im" "$master" -resize 256x256 PNG32:ic08.png
cp "$master" ic09.png
python3 - <<'PY'
import struct
chunks = b"".join(t + struct.pack(">I", 8 + len(d)) + d
                  for t, d in ((b"ic07", open("ic07.png", "rb").read()),
                               (b"ic08", open("ic08.png", "rb").read()),
                               (b"ic09", open("ic09.png", "rb").read())))
open("icon.icns", "wb").write(b"icns" + struct.pack(">I", 8 + len(chunks)) + chunks)
PY
