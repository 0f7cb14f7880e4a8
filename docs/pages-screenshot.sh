#!/usr/bin/env bash
# Redraws docs/fax-pages.png, the README's picture of a fax of three pages: a
# contract opened with File > Open, its other pages added with Pages > Add
# Pages from File, the second page chosen in the page strip. telvora runs on
# a private X server with a window manager and is driven with xdotool, as a
# user would. Run from the top of a built tree:
#   docs/pages-screenshot.sh [build dir] [display number]
set -euo pipefail
build=$(realpath "${1:-build}")
disp=":${2:-95}"
. "$(dirname "$0")/screenshot-session.sh"

# Three pages of a contract, each with its number in large type.
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
for n in 1 2 3; do
  gm convert -size 850x1100 xc:white -fill black -font "$font" -pointsize 36 \
    -draw "text 80,130 'Service contract 2026-17'" -draw 'rectangle 80,170 770,174' -pointsize 22 \
    -draw "text 80,230 'Quillbrook Systems Inc. and Ann Bo agree as follows.'" \
    -draw "text 80,270 'Page $n of 3'" -pointsize 360 -draw "text 320,760 '$n'" "$work/contract-$n.png"
done

start_x
start_telvora 1040 720

# File > Open the first page; Pages > Add Pages from File the other two
# (the file dialog takes several names in quotes).
open_file "$work/contract-1.png"
xdotool key --clearmodifiers ctrl+shift+o
sleep 2
xdotool type --delay 20 "\"$work/contract-2.png\" \"$work/contract-3.png\""
xdotool key Return
sleep 3

# The form, then the second thumbnail of the strip at the window's right.
fill_form "Ann Bo" "" "49 30 1234567"
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove --window "$main" $((WIDTH - 65)) 300 click 1
xdotool mousemove --window "$main" 600 400
sleep 2
import -window "$main" -frame "$docs/fax-pages.png"
