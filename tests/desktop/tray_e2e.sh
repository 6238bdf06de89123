#!/usr/bin/env bash
# Runs tray_e2e.py against the real tessik: a private Xvfb, a private D-Bus
# session on which the script is the status-notifier watcher (it starts
# tessik itself, once the watcher is there), and the fixture history in
# temporary XDG folders. Every process started here is stopped by its id.
# usage: tray_e2e.sh BIN_DIR
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../private_session.sh"
export QT_QPA_PLATFORM=xcb

"$bin/tessik-ui-tool" fixture >/dev/null

status=0
TESSIK="$bin/tessik" TESSIK_CLI="$bin/tessik-cli" TESSIK_LOG="$work/tessik.log" \
  timeout 120 /usr/bin/python3 "$here/tray_e2e.py" || status=$?
if [ $status -ne 0 ]; then
  echo "--- tessik log"; cat "$work/tessik.log" 2>/dev/null || true
fi
exit $status
