#!/usr/bin/env bash
# Makes the README's pictures of the wall again: the real window on a virtual X display with a
# window manager, the stand-in CLI the tests use in a home of its own, four tiles (one working, one
# waiting for you, one done, one shell), then the waiting one zoomed. Writes wall.png and
# wall-zoomed.png (under 300 KB each) into the folder given, docs/ unless told.
#   scripts/screenshot.sh [folder]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
out="$(mkdir -p "${1:-docs}" && cd "${1:-docs}" && pwd)"
scripts/install-deps.sh
scripts/build.sh program >/dev/null
cmake --build build/release --target fake_claude >/dev/null
# A session bus of its own, as a desktop gives one.
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || exec dbus-run-session -- "$0" "$out"

name=screenshot
. tests/smoke/desktop.sh
start_desktop 1600x1000
private_home

# The stand-in CLI, first on the tiles' search path. A turn in the folder "docs" is over in a
# second; in "webshop" its tool runs for ten minutes; a prompt that names a permission asks for one
# a moment into its turn.
mkdir -p "$HOME/.local/bin" "$HOME/code/webshop" "$HOME/code/api" "$HOME/code/docs"
cp build/release/tests/fake_claude "$HOME/.local/bin/claude"
cat >"$HOME/.profile" <<'PROFILE'
PATH="$HOME/.local/bin:$PATH"; export PATH
case "$PWD" in
  */docs) export FAKE_CLAUDE_TURN=1 ;;
  */webshop) export FAKE_CLAUDE_TURN=4 FAKE_CLAUDE_TOOL_RUN=600 ;;
  *) export FAKE_CLAUDE_TURN=2 ;;
esac
export FAKE_CLAUDE_PERMISSION_NOTIFY=1 FAKE_CLAUDE_IDLE_NOTIFY=3600
export FAKE_CLAUDE_TOOL_INPUT='{"command":"npm test","description":"Run the tests"}'
export FAKE_CLAUDE_ANSWER='The docs build cleanly now.'
PROFILE
# Dark, set up, AI titles off (the stand-in would name every tile alike).
printf '{"themeMode":"dark","onboarded":true,"aiTitles":false,"permissionMode":"manual","walls":[],"currentWall":"","openTiles":[]}\n' \
    >"$state/state.json"

QUILTDECK_OPEN="$HOME/code/webshop,$HOME/code/api,$HOME/code/docs" \
    build/release/bin/quiltdeck >"$work/app.out" 2>"$work/app.err" &
app=$!
window="$(wait_window '^Quiltdeck' 30)" || fail "no window: $(cat "$work/app.err")"
keyboard_to "$window" || fail "the window did not get the keyboard"
# Up once three assistants wait at their prompts.
prompts_up() { [ "$(grep -c ' up: ' "$state/log.txt" 2>/dev/null)" -ge 3 ]; }
within 300 prompts_up || fail "the tiles' assistants did not come up"

# A prompt typed into tile $1, zoomed for it, then the wall again.
ask() {
    xdotool key "ctrl+shift+$1"
    sleep 0.5
    xdotool type --delay 25 "$2"
    xdotool key Return
    sleep "${3:-1}"
    xdotool key ctrl+shift+Return
    sleep 0.5
}
ask 3 "tidy the install guide" 3
ask 2 "run the tests, ask for permission first" 2
ask 1 "add a checkout page to the webshop"
xdotool key ctrl+shift+alt+n
within 150 shell_reading || fail "the shell tile's shell never waited for input"
xdotool type --delay 25 "ls ~/code"
xdotool key Return
sleep 2

statuses() { grep -oE '(busy|waiting|idle) -> (busy|waiting|idle)' "$state/log.txt" | tail -n 20; }
waiting() { grep -q -- '-> waiting' "$state/log.txt"; }
within 150 waiting || fail "no tile waits for its permission: $(statuses)"
sleep 1
import -window "$window" "$work/wall.png"
convert "$work/wall.png" -resize 1200x -strip -colors 256 "PNG8:$out/wall.png"

# The tile that waits, zoomed.
xdotool key ctrl+shift+j
sleep 1.5
import -window "$window" "$work/zoomed.png"
convert "$work/zoomed.png" -resize 1200x -strip -colors 256 "PNG8:$out/wall-zoomed.png"
for picture in "$out/wall.png" "$out/wall-zoomed.png"; do
    size=$(stat -c %s "$picture")
    [ "$size" -lt 300000 ] || fail "$picture is $size bytes"
    echo "$picture: $size bytes"
done
