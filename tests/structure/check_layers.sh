#!/usr/bin/env bash
# The includes of src/ point one way:
#   cli, app -> viewer, fax, settings -> sentlog -> mail, faximage -> imaging -> platform
# A folder may include itself and the folders below it, never one above it or
# a neighbour on its own level (where two pieces meet, the adapter lives in a
# folder above both; what two neighbours both need lives in a folder below
# them). The launcher stands alone.
# Prints every include that breaks this and exits 1 if there is one.
set -euo pipefail
src="${1:-$(dirname "$0")/../../src}"

declare -A allowed=(
  [platform]="platform"
  [imaging]="imaging platform"
  [faximage]="faximage imaging platform"
  [mail]="mail platform"
  [sentlog]="sentlog mail faximage imaging platform"
  [fax]="fax sentlog mail faximage imaging platform"
  [settings]="settings mail faximage imaging platform"
  [viewer]="viewer mail faximage imaging platform"
  [app]="app fax viewer settings sentlog mail faximage imaging platform"
  [cli]="cli fax viewer settings sentlog mail faximage imaging platform"
  [launcher]="launcher"
)

status=0
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  if [[ -z "${allowed[$folder]+set}" ]]; then
    echo "src/$folder: a folder with no place in the layering; add it to $0"
    status=1
    continue
  fi
  bad=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' "$dir" |
    awk -v allowed=" ${allowed[$folder]} " -v folder="$folder" -v src="$src/" '{
      target = $0
      sub(/^[^"]*"/, "", target)
      sub(/\/.*/, "", target)
      if (index(allowed, " " target " ") == 0) {
        line = $0
        if (index(line, src) == 1) line = substr(line, length(src) + 1)
        print line "  <- src/" folder " may not include " target "/"
      }
    }' || true)
  if [[ -n "$bad" ]]; then
    echo "$bad"
    status=1
  fi
done
exit $status
