#!/usr/bin/env bash
# Redraws docs/launcher.png: the launcher framed by a window manager on a
# private X server. Run from the top of a built tree:
#   docs/launcher-screenshot.sh [build dir] [display number]
set -euo pipefail
build=$(realpath "${1:-build}")
disp=":${2:-94}"
. "$(dirname "$0")/screenshot-session.sh"

start_x 640x480
"$build/bin/launcher" &
keep_pid $!
sleep 2
import -window root -crop 240x160+80+70 "$docs/launcher.png"
