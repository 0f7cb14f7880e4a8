# Sourced by the screenshot scripts in docs/: a private X server with a window
# manager, a fresh settings and data folder, and helpers that start telvora on
# it and drive it as a user would. Before sourcing, the script sets `build`
# (the built tree) and `disp` (":NN"). After it: `work` is a scratch folder,
# removed at exit with every program started here; `docs` is docs/ and `src`
# the top of the source tree.
#   start_x [WIDTHxHEIGHT]     the X server (default 1280x900), the settings
#                              (a mail server is set, so the first start asks
#                              nothing) and openbox
#   keep_pid PID               one more program to end at exit
#   start_telvora W H [X Y]    telvora, its main window activated, sized and
#                              placed; `main` is its window
#   open_file PATH             File > Open of PATH in the active window
#   fill_form NAME COMPANY NUMBER [MESSAGE]
#                              the form: click into Name and type the fields
#                              in their Tab order (an empty one is left empty)
docs=$(realpath docs)
src=$(pwd)
work=$(mktemp -d)
session_pids=()
main=

keep_pid() { session_pids+=("$1"); }

end_session() {
  # The programs in the reverse order of their start: telvora before its
  # window manager, the X server last.
  local i
  for ((i = ${#session_pids[@]} - 1; i >= 0; i--)); do kill "${session_pids[$i]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap end_session EXIT

start_x() {
  Xvfb "$disp" -screen 0 "${1:-1280x900}x24" -nolisten tcp &
  keep_pid $!
  sleep 1
  export DISPLAY=$disp XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
  mkdir -p "$XDG_CONFIG_HOME/telvora"
  printf '[SMTP]\nServer=mail.example.org\nPort=25\n' >"$XDG_CONFIG_HOME/telvora/telvora.ini"
  openbox &
  keep_pid $!
  sleep 1
}

start_telvora() {
  "$build/bin/telvora" &
  keep_pid $!
  sleep 4
  main=$(xdotool search --sync --onlyvisible --name 'Telvora' | head -1)
  xdotool windowactivate --sync "$main"
  xdotool windowsize --sync "$main" "$1" "$2"
  xdotool windowmove --sync "$main" "${3:-0}" "${4:-0}"
  sleep 1
}

open_file() {
  xdotool key --clearmodifiers ctrl+o
  sleep 2
  xdotool type --delay 20 "$1"
  xdotool key Return
  sleep 3
}

fill_form() {
  xdotool mousemove --window "$main" 140 80 click 1
  local first=1 field
  for field in "$@"; do
    [ $first = 1 ] || xdotool key Tab
    first=0
    [ -z "$field" ] || xdotool type --delay 20 "$field"
  done
}
