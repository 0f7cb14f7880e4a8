#!/usr/bin/env bash
# telvora-send starts as fast as a small mail program: the imaging library,
# its codecs, the scanner library, the PDF reader and Qt's GUI modules are
# loaded by its picture module only when a run needs a page. A stray use of
# page-making code from the program itself links them in again; this names
# what crept in.
set -euo pipefail
program="$1"
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
heavy=$(grep -E '^lib(GraphicsMagick|sane|poppler|Qt6Gui|Qt6Widgets|tiff|jpeg|png16)' <<<"$needed" || true)
if [[ -n "$heavy" ]]; then
  echo "$(basename "$program") links libraries only its modules should load:"
  echo "$heavy"
  exit 1
fi
echo "$(basename "$program") links: $(tr '\n' ' ' <<<"$needed")"
