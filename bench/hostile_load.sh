#!/usr/bin/env bash
# Runs bench/hostile_load.cpp's scenarios against real `tessik --headless`
# processes on loopback, one fresh process per scenario (its peak memory is
# its own), on a private Xvfb. Needs a build (build/bin/tessik, tessik-cli,
# hostile_load). Every process started here is stopped by its PID.
#
#   bench/hostile_load.sh [SECONDS]   (default 10 s per scenario)
#   TESSIK_SCENARIOS="pipeline deep" bench/hostile_load.sh   (some of them)
#
# The pull scenarios (unreadpulls, pullloop) run against a history of 120
# images of about 256 KB, recorded with tessik-cli first.
set -euo pipefail
cd "$(dirname "$0")/.."
export TESSIK_BIN_DIR=${TESSIK_BIN_DIR:-$PWD/build/bin}
source tests/e2e/lib.sh
e2e_init
seconds=${1:-10}

e2e_start_display
# A PNG of random pixels (incompressible), written without any image library.
noise_png() {
  python3 - "$1" "$2" <<'PY'
import os, struct, sys, zlib
path, side = sys.argv[1], int(sys.argv[2])
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
rows = b"".join(b"\0" + os.urandom(side * 3) for _ in range(side))
with open(path, "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0))
              + chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))
PY
}

for scenario in ${TESSIK_SCENARIOS:-pipeline bigframes deep trickle unreadpulls pullloop}; do
  dev="$scenario"
  mkdir -p "$E2E_TMP/$dev"
  e2e_cli "$dev" sync enable >/dev/null
  if [[ $scenario == unreadpulls || $scenario == pullloop ]]; then
    for i in $(seq 1 120); do
      noise_png "$E2E_TMP/noise.png" 290
      e2e_cli "$dev" add --image "$E2E_TMP/noise.png" >/dev/null
    done
  fi
  port=$(e2e_free_port)
  DISPLAY=":$E2E_DISPLAY" QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$E2E_TMP/$dev/data" \
    XDG_CONFIG_HOME="$E2E_TMP/$dev/config" \
    "$TESSIK_BIN_DIR/tessik" --headless --discovery none --sync-port "$port" >"$E2E_TMP/$dev.log" 2>&1 &
  pid=$!
  E2E_PIDS+=("$pid")
  e2e_wait_recording "$E2E_TMP/$dev.log"
  e2e_wait_for 20 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" || e2e_fail "port $port does not answer"
  sleep 1  # settle before the idle reading
  "$TESSIK_BIN_DIR/hostile_load" --port "$port" --pid "$pid" --scenario "$scenario" --seconds "$seconds"
  kill -TERM "$pid"
  wait "$pid" || true
done
