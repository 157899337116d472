#!/usr/bin/env bash
# The program in a real window under a Chinese locale with no input method running, as a desktop
# without one leaves it (the toolkit then takes X's own input method for the locale), on a session
# bus of its own (run it under dbus-run-session): four shell tiles opened by Ctrl+Shift+Alt+N are
# drawn on the wall in two rows, and what is typed into the last one is drawn in it. Keys go out once
# what they are for holds the keyboard; a shot is taken again until it shows what it looks for, and
# ceilings catch only a hang. Xvfb, the window manager and the program are started and ended here,
# each by its own process id.
#   tests/smoke/locale_smoke.sh path/to/quiltdeck output-folder
set -euo pipefail
app_bin="$1"
out="$2"
here="$(cd "$(dirname "$0")" && pwd)"
name=locale_smoke
. "$(dirname "$0")/desktop.sh"
need_session_bus
mkdir -p "$out"
locale -a | grep -qix 'zh_CN.utf8' || fail "no zh_CN.UTF-8 locale (scripts/install-deps.sh generates it)"

start_desktop 1920x1050
private_home
printf '{"themeMode":"dark","onboarded":true}\n' >"$state/state.json"
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
unset GTK_IM_MODULE XMODIFIERS QT_IM_MODULE

"$app_bin" >"$work/app.out" 2>"$work/app.err" &
app=$!
window="$(wait_window '^Quiltdeck' 20)" || fail "no window: $(cat "$work/app.err")"
keyboard_to "$window" || fail "the window did not get the keyboard"
eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH, HEIGHT of the window's inside
shells() { [ "$(pgrep -P "$app" | wc -l)" -ge "$1" ] && shell_reading; }
for n in 1 2 3 4; do
    xdotool key ctrl+shift+alt+n
    within 150 shells "$n" || fail "tile $n did not start"
done

# Two rows of cards, left and right: the second row's top edge under the first's, in both columns,
# looked for under the top bar (the menu bar and the top bar come first, about 100 points).
rows_drawn() {
    local first second
    import -window root "$out/four.png" || return 1
    for column in $((X + WIDTH / 4)) $((X + WIDTH * 3 / 4)); do
        first="$("$here/find_cards.py" "$out/four.png" "$column" "$((Y + 100))")" && [ -n "$first" ] || return 1
        second="$("$here/find_cards.py" "$out/four.png" "$column" "$((first + 100))")" && [ -n "$second" ] || return 1
    done
}
within 150 rows_drawn || fail "the wall did not show four tiles in two rows (see $out/four.png)"

# What is typed into the fourth tile (bottom right, it has the keyboard) is drawn there: its
# terminal's top rows grow lighter with the text.
ink() {  # the mean brightness of the fourth tile's first rows in a new shot ($1)
    local first second
    import -window root "$1" || return 1
    first="$("$here/find_cards.py" "$1" $((X + WIDTH * 3 / 4)) "$((Y + 100))")" && [ -n "$first" ] || return 1
    second="$("$here/find_cards.py" "$1" $((X + WIDTH * 3 / 4)) "$((first + 100))")" && [ -n "$second" ] || return 1
    convert "$1" -crop "$((WIDTH / 3))x60+$((X + WIDTH / 2 + 40))+$((second + 60))" -colorspace gray -format '%[fx:mean]' info:
}
before="$(ink "$out/before.png")" || fail "no fourth tile to type into"
xdotool type --delay 30 "echo drawn-there-$((6 * 7)) && echo drawn-there-again"
xdotool key Return
lighter() { now="$(ink "$out/typed.png")" && awk -v b="$before" -v a="$now" 'BEGIN { exit !(a > b + 0.01) }'; }
now=""
within 150 lighter || fail "what was typed was not drawn in the fourth tile: $before before, $now after (see $out/typed.png)"
