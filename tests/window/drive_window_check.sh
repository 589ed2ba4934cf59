#!/usr/bin/env bash
# The window as a screen reader uses it: opened with the examples on a private
# display, its grid read over the accessibility bus, converted through the
# save dialog and closed from the menu; the file written must validate.
# Usage: drive_window_check.sh QUILLON SHARED_DIR EXAMPLES_DIR WORK_DIR
set -euo pipefail
quillon=$1 shared=$2 examples=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
out="$work/window.qbo"
report=$("$shared/tools/drive-window" "$quillon" --out "$out" \
  "$examples/checking-2025-12.ofx" "$examples/visa-2025-12.qfx" "$examples/business-checking-2025-12.qif")
echo "$report"
python3 - "$report" <<'PY'
import json, sys
r = json.loads(sys.argv[1])
assert r["problem"] is None, r["problem"]
assert r["window"] == "Quillon (3.0.9.0)", r["window"]
assert r["rows"] == 12, r["rows"]           # one grid row per transaction
assert r["settings_stored"] is True
PY
# The split row of the QIF example is written as its two parts.
"$shared/tools/validate-qbo" "$out" --count 13
