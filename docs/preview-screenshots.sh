#!/usr/bin/env bash
# Redraws the README's screenshots of the preview window and of Sent Faxes in
# docs/: a fax is sent from the desktop program to a loopback mail server,
# previewed first (Ctrl+Shift+P), then looked up in Sent Faxes (Ctrl+Shift+L).
# telvora runs on a private X server with a window manager and is driven with
# xdotool, as a user would. Run from the top of a built tree:
#   docs/preview-screenshots.sh [build dir] [display number]
set -euo pipefail
build=$(realpath "${1:-build}")
disp=":${2:-95}"
. "$(dirname "$0")/screenshot-session.sh"

gm convert -size 850x1100 xc:white -fill black -font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -pointsize 40 \
  -draw "text 80,140 'Invoice 2026-117'" -draw 'rectangle 80,190 720,196' -pointsize 26 \
  -draw "text 80,250 'Quillbrook Systems Inc.'" -draw "text 80,290 'Please sign and return.'" \
  -draw "text 80,360 '3 x Widget, blue        42.00'" -draw "text 80,400 '1 x Service call        80.00'" \
  -fill '#3366cc' -draw 'circle 560,640 560,560' "$work/invoice.png"

# A mail server on loopback that takes the fax.
mkdir -p "$work/peer"
/usr/bin/python3 "$src/tests/peers/smtppeer.py" --dir "$work/peer" &
keep_pid $!
for _ in $(seq 50); do [ -s "$work/peer/port" ] && break; sleep 0.1; done
port=$(cat "$work/peer/port")

start_x
# The loopback server and a sender, so that Send can go.
printf '[SMTP]\nServer=127.0.0.1\nPort=%s\n[UserInfo]\nName=Ann Sender\nAddress=ann@example.org\n' "$port" \
  >"$XDG_CONFIG_HOME/telvora/telvora.ini"
# A few faxes sent earlier from the command line, so the list is not empty.
for who in "Cy Do|Harbour Freight|+44 20 7946 0018" "Dana Eck|Eck & Sons|(030) 555-0199" "Flo Gray||212 555 0147"; do
  IFS='|' read -r name company number <<<"$who"
  (cd "$work" && TELVORA_PROGRAM_DIR="$build/bin" "$build/bin/telvora-send" --name "$name" --company "$company" \
    --number "$number" --message "Order confirmation" "$work/invoice.png" >/dev/null)
  sleep 1
done
start_telvora 960 680
open_file "$work/invoice.png"
fill_form "Ann Bo" "Quillbrook" "49 30 1234567" "Please sign and return."

# Preview Fax.
xdotool key --clearmodifiers ctrl+shift+p
sleep 3
preview=$(xdotool search --sync --onlyvisible --name '^Preview Fax' | head -1)
xdotool windowsize --sync "$preview" 640 820
xdotool windowmove --sync "$preview" 300 20
sleep 1
import -window "$preview" -frame "$docs/preview-fax.png"

# Its Send, then Sent Faxes with the new entry selected.
xdotool key --clearmodifiers alt+s
sleep 4
xdotool key --clearmodifiers Return  # the "Sending Completed." box
sleep 1
xdotool windowactivate --sync "$main"
xdotool key --clearmodifiers ctrl+shift+l
sleep 3
sent=$(xdotool search --sync --onlyvisible --name '^Sent Faxes' | head -1)
xdotool windowsize --sync "$sent" 900 360
xdotool windowmove --sync "$sent" 60 120
sleep 1
import -window "$sent" -frame "$docs/sent-faxes.png"
