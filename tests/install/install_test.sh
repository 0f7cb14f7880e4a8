#!/usr/bin/env bash
# Installs the build into a temporary prefix, then runs the installed programs
# from there as a user would: telvora starts, finds its data and writes
# nothing into the prefix; telvora-send makes a fax page with the installed
# tag-line font. Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/telvora bin/telvora-send bin/launcher \
         share/telvora/lutRS18.pcf share/telvora/help/index.html share/telvora/help/image-editing.html \
         share/applications/telvora.desktop share/icons/hicolor/scalable/apps/telvora.svg \
         share/icons/hicolor/16x16/apps/telvora.png share/icons/hicolor/48x48/apps/telvora.png \
         share/icons/hicolor/256x256/apps/telvora.png share/telvora/fax.html \
         share/man/man1/telvora.1 share/man/man1/telvora-send.1; do
  [ -s "$prefix/$f" ] || fail "$f was not installed"
done
# telvora-send's modules, in the library folder (lib, or a multiarch one).
for module in telvora-picture.so telvora-keychain.so; do
  compgen -G "$prefix/lib*/telvora/$module" >/dev/null ||
    compgen -G "$prefix/lib*/*/telvora/$module" >/dev/null || fail "$module was not installed"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/telvora.desktop" || fail "the desktop entry is not valid"
fi
# Both manual pages read cleanly with man, and each names the other.
for page in telvora telvora-send; do
  text=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1" 2>"$work/man.err") ||
    fail "man cannot read $page.1"
  [ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; fail "man warns about $page.1"; }
  grep -q "^NAME" <<<"$text" && grep -q "^FILES" <<<"$text" && grep -q "^ENVIRONMENT" <<<"$text" ||
    fail "$page.1 lacks a section"
done
send_page=$(MANWIDTH=200 man -l "$prefix/share/man/man1/telvora-send.1" 2>/dev/null)
for word in --timeout --security --user --fax-only --mime-only TELVORA_SMTP_PASSWORD "telvora(1)"; do
  grep -q -- "$word" <<<"$send_page" || fail "telvora-send(1) does not mention $word"
done
MANWIDTH=200 man -l "$prefix/share/man/man1/telvora.1" 2>/dev/null | grep -q "telvora-send(1)" ||
  fail "telvora(1) does not name telvora-send(1)"

# Everything in the prefix, with sizes and times, to see that nothing changes.
snapshot() { (cd "$prefix" && find . -printf '%y %p %s %T@\n' | sort); }
before=$(snapshot)

# A user of our own: settings, data and the working folder all outside the prefix.
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run
unset TELVORA_PROGRAM_DIR
mkdir -p "$HOME" "$XDG_CONFIG_HOME/telvora" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$work/cwd"
chmod 0700 "$XDG_RUNTIME_DIR"
printf '[SMTP]\nServer=mail.example.com\n' > "$XDG_CONFIG_HOME/telvora/telvora.ini"
cd "$work/cwd"

# Whether process $1 handles SIGTERM and its main thread waits in poll or
# ppoll (system calls 7 and 271): start-up is through, the event loop runs.
settled() {
  local mask call
  mask=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null) || return 1
  [ -n "$mask" ] && (( (16#$mask >> 14) & 1 )) || return 1
  read -r call _ < "/proc/$1/syscall" 2>/dev/null || return 1
  [ "$call" = 7 ] || [ "$call" = 271 ]
}

# The desktop program: up offscreen until it waits for events (a few looks in
# a row, at most a minute), then asked to end. Its work folder names it.
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
QT_QPA_PLATFORM=offscreen "$prefix/bin/telvora" -Embedding 2> telvora.err &
pid=$!
idle=0
for _ in $(seq 3000); do
  kill -0 "$pid" 2>/dev/null || break
  if settled "$pid"; then idle=$((idle + 1)); else idle=0; fi
  [ "$idle" -ge 5 ] && break
  sleep 0.02
done
kill -0 "$pid" 2>/dev/null || { cat telvora.err >&2; fail "telvora did not stay up"; }
[ "$idle" -ge 5 ] || { kill -KILL "$pid"; fail "telvora never settled in its event loop"; }
grep -qs "^$pid " "$TMPDIR"/telvora-*/owner || fail "telvora's work folder does not name it"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || { cat telvora.err >&2; fail "telvora ended with status $status"; }
compgen -G "$TMPDIR/telvora-*" >/dev/null && fail "telvora left its work folder behind"
if grep -q "missing from the data folder" telvora.err; then cat telvora.err >&2; fail "telvora misses its data"; fi
after=$(snapshot)
if [ "$before" != "$after" ]; then
  diff <(echo "$before") <(echo "$after") >&2 || true
  fail "telvora wrote into the prefix"
fi

# The command-line sender: a fax page from a picture, tag line included.
convert -size 400x300 xc:white -fill black -draw "rectangle 40,40 360,260" picture.png
"$prefix/bin/telvora-send" --tiff picture.png --fax-only page.tif > send.out 2> send.err ||
  { cat send.out send.err >&2; fail "telvora-send could not make the fax page"; }
if grep -q "PCFFont" send.err; then cat send.err >&2; fail "telvora-send did not find its font"; fi
[ -s page.tif ] || fail "no fax page"
# telvora-send makes its work files in a private work folder: the prefix
# stays as it was.
after_send=$(snapshot)
[ "$before" = "$after_send" ] || fail "telvora-send wrote into the prefix"
echo "install test: installed into $prefix, started telvora and telvora-send from there"
