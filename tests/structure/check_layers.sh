#!/usr/bin/env bash
# The includes of src/ point one way:
#   cli, app -> viewer, fax/ui -> fax, settings -> sentlog -> mail, faximage -> imaging -> lli -> platform
# and each ui/ folder (widget code) sits above the display-free folder it
# belongs to and below the windows that use it:
#   app -> viewer, fax/ui -> imaging/ui -> lli/ui -> platform/ui
# A folder may include itself and the folders below it, never one above it or
# a neighbour on its own level (where two pieces meet, the adapter lives in a
# folder above both; what two neighbours both need lives in a folder below
# them). The launcher stands alone.
# The display-free folders include no widget header (Qt Widgets or Print
# Support), so that telvora-send and the tests run without a display.
# Prints every include that breaks this and exits 1 if there is one.
set -euo pipefail
src="${1:-$(dirname "$0")/../../src}"

free="platform lli imaging faximage mail sentlog settings fax"
declare -A allowed=(
  [platform]="platform"
  [platform/ui]="platform/ui platform"
  [lli]="lli platform"
  [lli/ui]="lli/ui lli platform/ui platform"
  [imaging]="imaging lli platform"
  [imaging/ui]="imaging/ui imaging lli/ui lli platform/ui platform"
  [faximage]="faximage imaging lli platform"
  [mail]="mail platform"
  [sentlog]="sentlog mail faximage imaging lli platform"
  [settings]="settings mail faximage imaging lli platform"
  [fax]="fax sentlog mail faximage imaging lli platform"
  [fax/ui]="fax/ui fax sentlog mail faximage imaging/ui imaging lli/ui lli platform/ui platform"
  [viewer]="viewer mail faximage imaging/ui imaging lli/ui lli platform/ui platform"
  [app]="app fax/ui fax viewer settings sentlog mail faximage imaging/ui imaging lli/ui lli platform/ui
    platform"
  [cli]="cli fax settings sentlog mail faximage imaging lli platform"
  [launcher]="launcher"
)
# cli is a program without windows.
free="$free cli"

# The class headers of Qt's widget modules (QWidget, QPrinter, ...) and the
# modules themselves (<QtWidgets/...>). The lower-case file names are left
# out: a few of them only forward to Qt Gui.
widget_headers=""
for module in QtWidgets QtPrintSupport; do
  dir=$(find /usr/include -maxdepth 3 -type d -name "$module" -print -quit 2>/dev/null || true)
  if [[ -z "$dir" ]]; then
    echo "$0: Qt's $module headers are not installed; cannot check the widget rule"
    exit 1
  fi
  widget_headers+=" $module $(ls "$dir" | grep '^Q' | tr '\n' ' ')"
done

status=0
folders=$(cd "$src" && find . -mindepth 1 -maxdepth 2 -type d | sed 's#^\./##' | sort)
for folder in $folders; do
  if [[ -z "${allowed[$folder]+set}" ]]; then
    echo "src/$folder: a folder with no place in the layering; add it to $0"
    status=1
    continue
  fi
  # Only the folder's own files: its ui/ subfolder is checked on its own.
  files=$(find "$src/$folder" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
  [[ -n "$files" ]] || continue
  # shellcheck disable=SC2086
  layering=$(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' $files /dev/null |
    awk -v allowed=" $(echo ${allowed[$folder]}) " -v folder="$folder" -v src="$src/" '{
      target = $0
      sub(/^[^"]*"/, "", target)
      sub(/".*/, "", target)
      n = split(target, part, "/")
      dir = part[1]
      if (n > 2 && part[2] == "ui") dir = part[1] "/ui"
      if (index(allowed, " " dir " ") == 0) {
        line = $0
        if (index(line, src) == 1) line = substr(line, length(src) + 1)
        print line "  <- src/" folder " may not include " dir "/"
      }
    }' || true)
  widgets=""
  if [[ " $free " == *" $folder "* ]]; then
    # shellcheck disable=SC2086
    widgets=$(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<' $files /dev/null |
      awk -v headers=" $widget_headers " -v folder="$folder" -v src="$src/" '{
        header = $0
        sub(/^[^<]*</, "", header)
        sub(/>.*/, "", header)
        first = header
        sub(/\/.*/, "", first)
        if (index(headers, " " header " ") > 0 || index(headers, " " first " ") > 0) {
          line = $0
          if (index(line, src) == 1) line = substr(line, length(src) + 1)
          print line "  <- src/" folder " runs without a display and may not include a widget header"
        }
      }' || true)
  fi
  for bad in "$layering" "$widgets"; do
    if [[ -n "$bad" ]]; then
      echo "$bad"
      status=1
    fi
  done
done
exit $status
