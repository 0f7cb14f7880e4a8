#!/usr/bin/env bash
# Redraws the README's window screenshots in docs/: the main window with a
# picture opened and the fax form filled in, the fax window alone, the About
# box and the help window. telvora runs on a private X server with a window
# manager and is driven with xdotool, as a user would. Run from the top of a
# built tree:
#   docs/window-screenshots.sh [build dir] [display number]
set -euo pipefail
build=$(realpath "${1:-build}")
disp=":${2:-96}"
. "$(dirname "$0")/screenshot-session.sh"

# A page to fax: an invoice with a rule and a stamp.
gm convert -size 850x1100 xc:white -fill black -font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -pointsize 40 \
  -draw "text 80,140 'Invoice 2026-117'" -draw 'rectangle 80,190 720,196' -pointsize 26 \
  -draw "text 80,250 'Quillbrook Systems Inc.'" -draw "text 80,290 'Please sign and return.'" \
  -fill '#3366cc' -draw 'circle 560,640 560,560' "$work/invoice.png"

start_x
start_telvora 960 680
# The picture opens whole, fitted to the pane.
open_file "$work/invoice.png"
fill_form "Ann Bo" "" "49 30 1234567" "Please sign and return."
xdotool mousemove --window "$main" 600 400
sleep 1
import -window "$main" -frame "$docs/main-window.png"

# The fax window on its own, as it sits in the main window.
import -window root -crop 768x600+0+72 "$docs/fax-form.png"

# Help > About.
xdotool key --clearmodifiers alt+h
sleep 1
xdotool key a
sleep 2
about=$(xdotool search --sync --onlyvisible --name '^About' | head -1)
import -window "$about" "$docs/about.png"
xdotool key Escape
sleep 1

# Help (F1 from the main window).
xdotool windowactivate --sync "$main"
xdotool key F1
sleep 3
help=$(xdotool search --sync --onlyvisible --name 'Help' | tail -1)
xdotool windowsize --sync "$help" 640 580
sleep 1
import -window "$help" "$docs/help.png"
