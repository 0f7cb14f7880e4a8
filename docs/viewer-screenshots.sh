#!/usr/bin/env bash
# Redraws the image window screenshots in docs/: a picture opened in a fax
# window with a selection dragged over it, then each page of the Operations
# sheet. telvora runs on a private X server with a window manager and is
# driven with xdotool, as a user would. Run from the top of a built tree:
#   docs/viewer-screenshots.sh [build dir] [display number]
set -euo pipefail
build=$(realpath "${1:-build}")
disp=":${2:-97}"
. "$(dirname "$0")/screenshot-session.sh"

# A picture to look at: sky, sun, hills.
gm convert -size 900x640 gradient:'#8ec5ff'-'#1d4e89' \
  -fill '#ffd23f' -draw 'circle 650,180 650,100' \
  -fill '#3a7d44' -draw 'ellipse 250,700 500,260 0,360' \
  -fill '#2b5d34' -draw 'ellipse 750,720 450,230 0,360' \
  -fill white -draw 'rectangle 120,380 260,470' -fill '#b23a48' -draw 'polygon 110,380 190,320 270,380' \
  "$work/landscape.png"

start_x
start_telvora 1200 820 20 20
open_file "$work/landscape.png"

# The image pane: the widget right of the form. Drag a selection on it.
eval "$(xdotool getwindowgeometry --shell "$main")"
px=$((X + WIDTH * 62 / 100)) py=$((Y + 230))
xdotool mousemove --sync $px $py mousedown 1
for step in 1 2 3 4 5 6 7 8; do
  xdotool mousemove --sync $((px + step * 30)) $((py + step * 20))
done
xdotool mouseup 1
sleep 1
import -window root -crop 1240x860+0+0 "$docs/viewer-selection.png"

# Right button: the Operations sheet, then each page.
xdotool mousemove --sync $((px + 60)) $((py + 60)) click 3
sleep 2
sheet=$(xdotool search --sync --onlyvisible --name '^Operations$' | head -1)
xdotool windowactivate --sync "$sheet"
# The page tabs, by their place in the sheet.
tabs=(55 128 188 245 310)
pages=(information colors effects view transform)
for i in 0 1 2 3 4; do
  xdotool mousemove --window "$sheet" "${tabs[$i]}" 20 click 1
  sleep 1
  if [ "${pages[$i]}" = transform ]; then
    # "Rotate arbitrary", then three clicks on the preview pick an angle.
    xdotool mousemove --window "$sheet" 190 62 click 1
    sleep 1
    xdotool key Down Return
    sleep 1
    xdotool mousemove --window "$sheet" 420 70 click 1
    xdotool mousemove --window "$sheet" 340 70 click 1
    xdotool mousemove --window "$sheet" 340 150 click 1
    sleep 1
  fi
  import -window "$sheet" "$docs/operations-${pages[$i]}.png"
done
xdotool key Escape
sleep 1
