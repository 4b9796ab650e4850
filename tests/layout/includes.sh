#!/bin/bash
# The sources' includes follow the layers: each folder includes headers only from the folders it
# may use (the same list as cmake/Layers.cmake, by folder). Prints every include that crosses a
# layer and fails when there is one.
# Usage: tests/layout/includes.sh [SOURCE_DIR]
set -uo pipefail
cd "${1:-$(dirname "$0")/../..}" || exit 2

# folder: the folders its sources may include from, besides itself.
layers=(
    "text:"
    "platform/afx:"
    "platform/pdh:platform/afx"
    "platform/bus:platform/afx"
    "platform/ui/headless:platform/afx"
    "platform/ui/fltk:platform/afx"
    "platform/ui/terminal:platform/afx"
    "platform/ui:platform/afx platform/ui/fltk platform/ui/terminal"
    "counters:platform/afx platform/pdh"
    "accounting/dayfiles:platform/afx platform/pdh"
    "links:platform/afx platform/pdh platform/bus text"
    "apps:platform/afx accounting/dayfiles apps/protocol text"
    "plan:platform/afx accounting/dayfiles platform/bus text"
    "metrics:platform/afx apps text"
    "history:platform/afx accounting/dayfiles apps plan text"
    "panel:platform/afx platform/bus plan res text"
    "report:platform/afx accounting/dayfiles apps metrics plan res text"
    "accounting:platform/afx platform/pdh platform/bus apps counters accounting/dayfiles links metrics plan app res text"
    "app:platform/afx platform/pdh platform/bus platform/ui apps counters accounting accounting/dayfiles links metrics panel plan history res text"
    "res:platform/afx"
    "apps/protocol:text"
    "apps/service:apps/protocol text"
)

crossed=0
for layer in "${layers[@]}"; do
    folder=${layer%%:*}
    allowed=" $folder ${layer#*:} "
    for source in "$folder"/*.h "$folder"/*.cpp; do
        [ -e "$source" ] || continue
        while IFS= read -r header; do
            used=${header%/*}
            case "$allowed" in
            *" $used "*) ;;
            *)
                echo "$source includes $header: $folder may not use $used"
                crossed=1
                ;;
            esac
        done < <(sed -n 's/^#include "\([^"]*\/[^"]*\)".*/\1/p' "$source")
    done
done
[ "$crossed" -eq 0 ] && echo "every include keeps to its layer"
exit "$crossed"
