#!/usr/bin/env bash
# Pairing by PIN through tessik-cli between two headless tessik processes on
# loopback, both requiring PIN pairing, each reaching the other only through
# a byte relay of ours that keeps a copy of everything that crosses it.
# A wrong PIN and an unknown device are refused with one clear line; the
# right PIN pairs; then a text copied on either side arrives on the other,
# the pairing records the other's certificate, and the relays never saw a
# clip's text nor a connection that did not open with a TLS handshake.
# Unpairing on one side stops the exchange both ways; with no tessik running,
# tessik-cli says so.
set -euo pipefail
TESSIK_BIN_DIR=${1:?usage: pairing_loopback.sh BIN_DIR}
export TESSIK_BIN_DIR
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
e2e_init
for tool in Xvfb xclip python3; do
  command -v "$tool" >/dev/null || e2e_fail "$tool is missing (scripts/setup installs it)"
done
passed=0
ok() { echo "ok: $*"; passed=$((passed + 1)); }

mkdir -p "$E2E_TMP"/{a,b}/{data,config,run}
chmod 700 "$E2E_TMP"/a/run "$E2E_TMP"/b/run
e2e_start_display; display_a=$E2E_DISPLAY
e2e_start_display; display_b=$E2E_DISPLAY
port_a=$(e2e_free_port); port_b=$(e2e_free_port)
relay_a=$(e2e_free_port); relay_b=$(e2e_free_port)

# tessik-cli for a device, with its own runtime folder (its instance socket).
cli() {
  local dev=$1; shift
  XDG_RUNTIME_DIR="$E2E_TMP/$dev/run" e2e_cli "$dev" "$@"
}
for dev in a b; do
  cli "$dev" sync enable
  cli "$dev" sync require-pin on
done
cli a sync name DeviceA
cli b sync name DeviceB

start_relay() {  # listen-port target-port capture
  python3 "$here/byte_relay.py" "$1" "$2" "$3" >"$3.log" 2>&1 &
  E2E_PIDS+=("$!")
  e2e_wait_for 10 grep -qs listening "$3.log" || e2e_fail "the relay on port $1 did not start"
}
start_relay "$relay_a" "$port_a" "$E2E_TMP/to-a.capture"
start_relay "$relay_b" "$port_b" "$E2E_TMP/to-b.capture"

start_device() {  # dev display own-port peer-name peer-port
  XDG_RUNTIME_DIR="$E2E_TMP/$1/run" XDG_DATA_HOME="$E2E_TMP/$1/data" XDG_CONFIG_HOME="$E2E_TMP/$1/config" \
    DISPLAY=":$2" "$TESSIK_BIN_DIR/tessik" --headless --sync-port "$3" --peer "$4@127.0.0.1:$5" \
    >"$E2E_TMP/tessik-$1.log" 2>&1 &
  E2E_PIDS+=("$!")
  eval "pid_$1=$!"
}
start_device a "$display_a" "$port_a" DeviceB "$relay_b"
start_device b "$display_b" "$port_b" DeviceA "$relay_a"
e2e_wait_recording "$E2E_TMP/tessik-a.log"
e2e_wait_recording "$E2E_TMP/tessik-b.log"

# Runs a command expected to fail: exit status not 0, one line on stderr
# holding $1.
refused() {  # expected-text command...
  local expected=$1; shift
  local status=0
  "$@" >"$E2E_TMP/out" 2>"$E2E_TMP/err" || status=$?
  [ "$status" -ne 0 ] || e2e_fail "\"$*\" succeeded: $(cat "$E2E_TMP/out")"
  [ "$(wc -l <"$E2E_TMP/err")" -eq 1 ] || e2e_fail "\"$*\" said more than one line: $(cat "$E2E_TMP/err")"
  grep -qF "$expected" "$E2E_TMP/err" || e2e_fail "\"$*\" said: $(cat "$E2E_TMP/err") (wanted $expected)"
}

pin_line=$(cli a sync pin)
pin=$(printf '%s' "$pin_line" | cut -f1)
[[ "$pin" =~ ^[0-9]{6}$ ]] || e2e_fail "sync pin printed \"$pin_line\""
[[ "$pin_line" =~ valid\ for\ (29[0-9]|300)\ s ]] || e2e_fail "sync pin did not say how long it holds: $pin_line"
[ "$(cli a sync pin | cut -f1)" = "$pin" ] || e2e_fail "asking again replaced the PIN on offer"
ok "A offers a PIN: $pin_line"

# B sees A (through the relay) before it can pair.
sees_a() { cli b sync devices | grep -q "^discovered	DeviceA	"; }
e2e_wait_for 20 sees_a || e2e_fail "B does not list DeviceA: $(cli b sync devices)"
wrong=$(printf '%06d' $(( (10#$pin + 1) % 1000000 )))
refused "配对码无效或已过期" cli b sync pair DeviceA "$wrong"
ok "a wrong PIN is refused: $(cat "$E2E_TMP/err")"
refused "no device named \"Nobody\"" cli b sync pair Nobody "$pin"
refused "no paired device is named \"DeviceA\"" cli b sync unpair DeviceA
ok "an unknown device is refused: $(cat "$E2E_TMP/err")"

out=$(cli b sync pair DeviceA "$pin") || e2e_fail "pairing with the right PIN failed: $out $(cat "$E2E_TMP/err" 2>/dev/null)"
[ "$out" = "paired with DeviceA" ] || e2e_fail "sync pair printed \"$out\""
ok "the right PIN still pairs after a wrong one"

# Each side holds the other's certificate with the pairing.
holds_pairing() {  # dev other-name
  cli "$1" --json sync devices | python3 -c '
import json, re, sys
devices = json.load(sys.stdin)["paired"]
sys.exit(0 if any(d["deviceName"] == sys.argv[1] and re.fullmatch(r"[0-9a-fA-F:]{64,95}", d.get("certificateFingerprint") or "")
                  for d in devices) else 1)' "$2"
}
e2e_wait_for 10 holds_pairing b DeviceA || e2e_fail "B's pairing holds no certificate: $(cli b --json sync devices)"
e2e_wait_for 10 holds_pairing a DeviceB || e2e_fail "A's pairing holds no certificate: $(cli a --json sync devices)"
cli b sync devices | grep -q "^paired	DeviceA	" || e2e_fail "sync devices does not list the pairing"
ok "both pairings hold the other's certificate"

copy() {  # dev text
  local display_var="display_$1"
  printf '%s' "$2" | DISPLAY=":${!display_var}" xclip -selection clipboard &
  E2E_PIDS+=("$!")
}
has() {  # dev text
  cli "$1" search "$2" | grep -q .
}
text_a="paired from A $RANDOM$RANDOM"
copy a "$text_a"
e2e_wait_for 20 has b "$text_a" || e2e_fail "the text copied on A did not arrive on B"
text_b="paired from B $RANDOM$RANDOM"
copy b "$text_b"
e2e_wait_for 20 has a "$text_b" || e2e_fail "the text copied on B did not arrive on A"
ok "clips cross both ways once paired"

out=$(cli b sync unpair DeviceA) || e2e_fail "unpair failed"
[[ "$out" == "unpaired DeviceA"* ]] || e2e_fail "sync unpair printed \"$out\""
cli b sync devices | grep -q "^paired	" && e2e_fail "B still lists a pairing"
after_a="after unpair from A $RANDOM$RANDOM"
after_b="after unpair from B $RANDOM$RANDOM"
copy a "$after_a"
copy b "$after_b"
e2e_wait_for 10 has a "$after_a" || e2e_fail "A did not record its own copy"
e2e_wait_for 10 has b "$after_b" || e2e_fail "B did not record its own copy"
sleep 4
has b "$after_a" && e2e_fail "a clip reached B after B unpaired"
has a "$after_b" && e2e_fail "a clip reached A after B unpaired"
ok "after unpairing nothing crosses either way"

for dev in a b; do
  pid_var="pid_$dev"
  kill -TERM "${!pid_var}"
  wait "${!pid_var}" || e2e_fail "device $dev did not exit cleanly"
done
refused "no tessik is running" cli a sync pin
ok "without a running tessik: $(cat "$E2E_TMP/err")"

# What crossed the relays: TLS from the first byte of every connection, and
# none of the texts in clear.
python3 - "$E2E_TMP" "$text_a" "$text_b" "$after_a" "$after_b" <<'PY' || e2e_fail "the relays saw plain traffic"
import os, sys
tmp, texts = sys.argv[1], sys.argv[2:]
for name in ("to-a.capture", "to-b.capture"):
    data = open(os.path.join(tmp, name), "rb").read()
    firsts = open(os.path.join(tmp, name + ".first")).read().split()
    if not firsts or any(b != "16" for b in firsts):
        sys.exit("%s: connections opened with %s" % (name, firsts))
    for text in texts:
        if text.encode() in data:
            sys.exit("%s: %r crossed in clear" % (name, text))
    print("%s: %d connections, %d bytes, all TLS" % (name, len(firsts), len(data)))
PY
ok "the relays saw only TLS"
echo "pairing on loopback: $passed passed, 0 failed"
