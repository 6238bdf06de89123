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
# Sync on with PIN pairing, and one more device "found" where nothing
# listens: the settings show the pairing rows.
"$bin/tessik-cli" sync enable
"$bin/tessik-cli" sync require-pin on
closed=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$bin/tessik" --peer "客厅的 iPad@127.0.0.1:$closed" >"$work/tessik.log" 2>&1 &
session_pids+=($!)

status=0
TESSIK_CLI="$bin/tessik-cli" timeout 120 /usr/bin/python3 "$here/window_e2e.py" || status=$?
if [ $status -ne 0 ]; then
  echo "--- tessik log"; cat "$work/tessik.log"
fi
exit $status
