#!/usr/bin/env bash
# The layering check itself: on a small tree with one fault of each kind it
# names every fault and fails; on a tree that keeps the rules it passes.
set -euo pipefail
check="$(dirname "$0")/check_layers.sh"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
src="$tree/src"
for folder in platform platform/ui lli lli/ui imaging imaging/ui faximage mail sentlog settings fax fax/ui \
    viewer app cli launcher; do
  mkdir -p "$src/$folder"
done
put() { printf '%s\n' "$2" >>"$src/$1"; }
# Allowed: downwards, into a ui/ folder from a widget folder, Qt Core and Gui.
put app/app.cpp '#include "fax/ui/form.h"'
put app/app.cpp '#include <QMainWindow>'
put fax/ui/form.cpp '#include "imaging/ui/dialog.h"'
put cli/main.cpp '#include "settings/settings.h"'
put imaging/image.cpp '#include <QImage>'
put viewer/window.cpp '#include <QtPrintSupport/QPrinter>'
if ! out=$("$check" "$src"); then
  echo "a tree that keeps the rules was refused:"
  echo "$out"
  exit 1
fi

faults=(
  'platform/paths.h|#include "platform/ui/box.h"|src/platform may not include platform/ui/'
  'lli/lli.cpp|#include "imaging/image.h"|src/lli may not include imaging/'
  'faximage/page.cpp|#include "imaging/ui/dialog.h"|src/faximage may not include imaging/ui/'
  'fax/book.cpp|#include "fax/ui/form.h"|src/fax may not include fax/ui/'
  'fax/ui/form.h|#include "viewer/window.h"|src/fax/ui may not include viewer/'
  'cli/main.cpp|#include "app/app.h"|src/cli may not include app/'
  'mail/smtp.cpp|#include <QWidget>|src/mail runs without a display'
  'cli/main.cpp|#include <QtWidgets/QLabel>|src/cli runs without a display'
  'imaging/image.h|#include <QPrinter>|src/imaging runs without a display'
)
for fault in "${faults[@]}"; do
  IFS='|' read -r file line _ <<<"$fault"
  put "$file" "$line"
done
mkdir "$src/fax/extra"
status=0
out=$("$check" "$src") && { echo "a tree with faults passed the check"; status=1; }
for fault in "${faults[@]}" 'fax/extra|x|src/fax/extra: a folder with no place in the layering'; do
  IFS='|' read -r file _ says <<<"$fault"
  if ! grep -F "$says" <<<"$out" | grep -qF "${file#*/}"; then
    echo "not reported: $file ($says)"
    status=1
  fi
done
[[ $status -eq 0 ]] || echo "$out"
exit $status
