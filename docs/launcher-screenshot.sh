#!/usr/bin/env bash
# Redraws docs/launcher.png: the launcher framed by a window manager on a
# private X server. Run from the top of a built tree:
#   docs/launcher-screenshot.sh [build dir]
set -euo pipefail
build=${1:-build}
exec xvfb-run -a -s "-screen 0 640x480x24" bash -c "
  openbox & wm=\$!
  sleep 1
  '$build/bin/launcher' & pid=\$!
  sleep 2
  import -window root -crop 240x160+80+70 docs/launcher.png
  kill \$pid \$wm"
