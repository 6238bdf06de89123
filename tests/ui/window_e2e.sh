#!/usr/bin/env bash
# Runs window_e2e.py against the real tessik window: a private Xvfb, a private
# D-Bus session (which starts the accessibility bus itself) and tessik over
# the fixture history in temporary XDG folders. Every process started here is
# stopped by its id.
# usage: window_e2e.sh BIN_DIR
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../private_session.sh"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=0

"$bin/tessik-ui-tool" fixture >/dev/null
"$bin/tessik" --discovery none >"$work/tessik.log" 2>&1 &
session_pids+=($!)

status=0
TESSIK_CLI="$bin/tessik-cli" timeout 120 /usr/bin/python3 "$here/window_e2e.py" || status=$?
if [ $status -ne 0 ]; then
  echo "--- tessik log"; cat "$work/tessik.log"
fi
exit $status
