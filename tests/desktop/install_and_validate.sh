#!/usr/bin/env bash
# Installs the build into a temporary prefix, validates the desktop entry and
# the AppStream metainfo there, and runs the installed programs with private
# XDG folders: versions agree, tessik-cli records and lists, and
# tessik --headless records, refuses a second instance and stops on SIGTERM.
# Usage: install_and_validate.sh BUILD_DIR
set -euo pipefail
build=$1

for tool in desktop-file-validate appstreamcli; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done

root=$(mktemp -d)
tessik_pid=
cleanup() {
  if [ -n "$tessik_pid" ]; then kill "$tessik_pid" 2>/dev/null || true; fi
  rm -rf "$root"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$root/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

for file in bin/tessik bin/tessik-cli share/applications/app.tessik.Tessik.desktop \
            share/icons/hicolor/scalable/apps/tessik.svg share/metainfo/app.tessik.Tessik.metainfo.xml; do
  [ -f "$prefix/$file" ] || fail "$file was not installed"
done
[ -x "$prefix/bin/tessik" ] && [ -x "$prefix/bin/tessik-cli" ] || fail "the programs are not executable"

desktop-file-validate "$prefix/share/applications/app.tessik.Tessik.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/app.tessik.Tessik.metainfo.xml" || fail "appstreamcli validate"
grep -qx 'Categories=Utility;' "$prefix/share/applications/app.tessik.Tessik.desktop" || fail "category Utility"

export XDG_DATA_HOME=$root/data XDG_CONFIG_HOME=$root/config XDG_RUNTIME_DIR=$root/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY

version=$("$prefix/bin/tessik" --version)
[ "$("$prefix/bin/tessik-cli" --version)" = "tessik-cli ${version#tessik }" ] || fail "the two versions differ"
grep -q "<release version=\"${version#tessik }\"" "$prefix/share/metainfo/app.tessik.Tessik.metainfo.xml" ||
  fail "the metainfo has no release for ${version#tessik }"

"$prefix/bin/tessik-cli" add "installed and running" >/dev/null || fail "tessik-cli add"
"$prefix/bin/tessik-cli" list | grep -q "installed and running" || fail "tessik-cli list"

# The offscreen platform has a clipboard of its own: enough to run.
export QT_QPA_PLATFORM=offscreen
"$prefix/bin/tessik" --headless --discovery none 2>"$root/tessik.log" &
tessik_pid=$!
for _ in $(seq 100); do
  grep -q "recording the clipboard" "$root/tessik.log" && break
  sleep 0.1
done
grep -q "recording the clipboard" "$root/tessik.log" || fail "tessik --headless did not start: $(cat "$root/tessik.log")"
set +e
second=$("$prefix/bin/tessik" --headless --discovery none 2>&1)
code=$?
set -e
[ "$code" = 1 ] || fail "a second tessik --headless exited $code"
echo "$second" | grep -q "already recording this history" || fail "a second tessik --headless said: $second"
kill -TERM "$tessik_pid"
wait "$tessik_pid" || fail "tessik --headless did not stop cleanly on SIGTERM"
tessik_pid=
echo "installed into $prefix and validated"
