#!/usr/bin/env bash
# Peak memory of telvora-send making the fax page of the largest picture it
# accepts (5000 x 7200 pixels, the fixed pixel limit; a 600-dpi A4 scan is
# 4961 x 7016), beside GraphicsMagick's own one-liner for the same page in the
# same run, and the time it takes to refuse the two pictures that once ate
# the machine (a 28000 x 28000 PNG and a PNG of a few bytes whose text block
# claims 2 GiB).
#
#   bench/imaging/peak_memory.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin="$root/${1:-build}/bin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TELVORA_PROGRAM_DIR="$work" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen
cp "$bin/lutRS18.pcf" "$work/"
printf '[SMTP]\nServer=127.0.0.1\n[UserInfo]\nFitImageToPage=1\nTiffFormat=1\n' > "$work/s.ini"

# PNG pictures written by hand (zlib only), so the bench needs no image tool.
/usr/bin/python3 - "$work" <<'PY'
import struct, sys, zlib
work = sys.argv[1]
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
def png(path, w, h, row_of):
    z = zlib.compressobj(1)
    parts = []
    for y in range(h):
        parts.append(z.compress(b"\0" + row_of(y)))
    parts.append(z.flush())
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", b"".join(parts)) + chunk(b"IEND", b""))
w, h = 5000, 7200
rows = [bytes((x * 7 + k * 40) % 256 for x in range(w * 3)) for k in range(8)]
png(work + "/largest.png", w, h, lambda y: rows[(y // 50) % 8])
blank = b"\xff" * (28000 * 3)
png(work + "/huge.png", 28000, 28000, lambda y: blank)
# A few bytes: signature, header, and a text block that claims 2 GiB.
with open(work + "/claims.png", "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)) +
            struct.pack(">I", 0x7fffffff) + b"tEXt" + b"a\0bcdefghijklmnop"[:16] + b"\0\0\0")
PY

peak() {  # peak resident memory in MB and wall seconds of a command
  /usr/bin/time -f '%M %e' -o "$work/time" "$@" > /dev/null 2> "$work/err" || true
  read -r kb secs < <(tail -n 1 "$work/time")
  echo "$((kb / 1024)) $secs"
}

read -r ours ours_s < <(peak "$bin/telvora-send" --settings "$work/s.ini" "$work/largest.png" --fax-only "$work/ours.tif")
[ -s "$work/ours.tif" ] || { echo "telvora-send made no page:"; cat "$work/err"; exit 1; }
read -r gm gm_s < <(peak gm convert "$work/largest.png" -resize '1728x2200!' -monochrome -compress Group3 "$work/gm.tif")
echo "largest accepted picture 5000x7200: telvora-send peak ${ours} MB (${ours_s} s), budget 1536 MB, ratio $(awk "BEGIN{printf \"%.2f\", $ours/1536}")"
echo "  gm convert one-liner peak ${gm} MB (${gm_s} s); telvora-send/gm ratio $(awk "BEGIN{printf \"%.2f\", $ours/$gm}")"
for p in huge claims; do
  read -r mb s < <(peak "$bin/telvora-send" --settings "$work/s.ini" "$work/$p.png" --fax-only "$work/$p.tif")
  echo "$p.png refused: peak ${mb} MB, ${s} s: $(head -c 200 "$work/err" | tr '\n' ' ')"
done
