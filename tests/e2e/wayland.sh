#!/usr/bin/env bash
# The program on the sessions a Linux desktop gives it. Under weston's headless backend, with no X
# server, it runs on native Wayland at its fixed size, and a maximise from Qt's title bar does not
# end it; under weston's X11 backend its title bar's close box ends it with status 0; with both
# an X server and a Wayland compositor it takes X11; with neither it says so in one line and ends
# with a non-zero status, without a core. Exits 77 (skipped) when weston or Qt's Wayland plugin
# is missing. Usage: wayland.sh MARBELOW UI_TESTS
set -uo pipefail
marbelow=$(realpath "$1")
ui_tests=$(realpath "$2")
# Qt 6.4 and 6.8 name the plugin libqwayland-generic.so or -egl.so, Qt 6.11 libqwayland.so.
plugins="$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null)/platforms"
if ! command -v weston >/dev/null || ! ls "$plugins"/libqwayland*.so >/dev/null 2>&1; then
  echo "weston or qt6-wayland not installed: skipped"
  exit 77
fi
work=$(mktemp -d)
chmod 700 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$work"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY DISPLAY QT_STYLE_OVERRIDE
ulimit -c unlimited 2>/dev/null || true
cd "$work"
fail=0
check() { if eval "$1"; then echo "ok: $2"; else echo "FAIL: $2"; fail=1; fi; }

wait_for() {  # condition, tenths of a second
  for _ in $(seq "$2"); do
    eval "$1" && return 0
    sleep 0.1
  done
  return 1
}

# Waits up to 10 s for process $1 to end; sets status to its exit status, or "running".
wait_for_end() {
  status=running
  for _ in $(seq 100); do
    if ! kill -0 "$1" 2>/dev/null; then
      wait "$1"
      status=$?
      return
    fi
    sleep 0.1
  done
}

weston --backend=headless-backend.so --socket=headless --width=1280 --height=800 \
  --idle-time=0 >"$work/weston-headless.log" 2>&1 &
pids+=($!)
wait_for '[ -S "$work/headless" ]' 50 || { echo "FAIL: weston did not start"; exit 1; }

# Native Wayland: the window at its fixed size, as the protocol shows it.
WAYLAND_DISPLAY=headless WAYLAND_DEBUG=client "$marbelow" >"$work/native.out" 2>"$work/native.log" &
native=$!
pids+=($native)
# libwayland 1.21 names objects as xdg_toplevel@14, 1.23 as xdg_toplevel#14.
wait_for 'grep -q "xdg_surface[@#][0-9]*\.ack_configure" "$work/native.log"' 100
# Qt 6.4 gives the client area as the least and the largest size; Qt 6.8 then gives them again
# with its own title bar and borders, which is the size of the window geometry it sets. Either
# way the last least and largest sizes must be one size, the client area or that whole window.
last_size() { grep -o "$1([0-9]*, [0-9]*)" "$work/native.log" | tail -n 1 | grep -o "([0-9, ]*)"; }
fixed_size() {
  min_size=$(last_size "xdg_toplevel[@#][0-9]*\.set_min_size")
  max_size=$(last_size "xdg_toplevel[@#][0-9]*\.set_max_size")
  geometry=$(grep -o "set_window_geometry([0-9]*, [0-9]*, [0-9]*, [0-9]*)" "$work/native.log" |
    tail -n 1 | sed 's/.*(\([0-9]*\), \([0-9]*\), \([0-9]*\), \([0-9]*\))/(\3, \4)/')
  [ -n "$min_size" ] && [ "$min_size" = "$max_size" ] &&
    { [ "$min_size" = "(749, 486)" ] || [ "$min_size" = "$geometry" ]; }
}
wait_for fixed_size 30
echo "least size $min_size, largest size $max_size, window geometry ${geometry:-none}"
check fixed_size "on native Wayland the window keeps its fixed size"
check 'grep -q "set_title(\"Marbelow\")" "$work/native.log"' "the window is shown"
kill -TERM "$native"
wait_for_end "$native"
check '[ "$status" = 0 ]' "it ends with status 0 (got $status)"

# A maximise asked through Qt's title bar, with the compositor answering with the whole screen.
WAYLAND_DISPLAY=headless QT_QPA_PLATFORM=wayland "$ui_tests" \
  --gtest_filter='WaylandWindow.*' >"$work/maximise.log" 2>&1
check 'grep -q "^\[  PASSED  \] 1 test" "$work/maximise.log"' \
  "a maximise from the title bar leaves the window working at its size"

# X11 where an X server answers, also with a compositor beside it.
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || {
  echo "Xvfb or xdotool missing: the X11 cases are left out"
  exit "$fail"
}
mkfifo "$work/displayfd"
Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp -noreset 4>"$work/displayfd" >/dev/null 2>&1 &
pids+=($!)
read -r -t 10 number <"$work/displayfd" || { echo "FAIL: Xvfb did not start"; exit 1; }
x=":$number"
DISPLAY=$x WAYLAND_DISPLAY=headless WAYLAND_DEBUG=client "$marbelow" >"$work/both.out" \
  2>"$work/both.log" &
both=$!
pids+=($both)
check 'wait_for "DISPLAY=$x xdotool search --name ^Marbelow$ >/dev/null 2>&1" 100' \
  "with DISPLAY and WAYLAND_DISPLAY both set the window opens on X11"
check '! grep -q "xdg_wm_base" "$work/both.log"' "and nothing is said to the compositor"
kill -TERM "$both"
wait_for_end "$both"

# Under weston's X11 backend, an output the window's outer size puts the window at its corner,
# so the close box of Qt's title bar is at a known place (no panel takes the top).
printf '[shell]\npanel-position=none\nlocking=false\n' >"$work/weston.ini"
DISPLAY=$x weston --config="$work/weston.ini" --backend=x11-backend.so --use-pixman --socket=nested \
  --width=755 --height=519 --idle-time=0 >"$work/weston-x11.log" 2>&1 &
pids+=($!)
wait_for '[ -S "$work/nested" ]' 50 || { echo "FAIL: nested weston did not start"; exit 1; }
WAYLAND_DISPLAY=nested "$marbelow" >"$work/nested.log" 2>&1 &
nested=$!
pids+=($nested)
sleep 3
# The nested weston follows the pointer from the moment it enters its window: the pointer goes
# out first, then in onto the close box.
for _ in 1 2 3; do
  DISPLAY=$x xdotool mousemove 1000 700 sleep 0.3 mousemove 730 10 sleep 0.3 \
    mousemove_relative 7 5 sleep 0.3 click 1
  wait_for '! kill -0 "$nested" 2>/dev/null' 20 && break
done
wait_for_end "$nested"
check '[ "$status" = 0 ]' "the title bar's close box ends the program with status 0 (got $status)"

# The compositor going away: Qt's Wayland client ends the program from one of its own threads.
weston --backend=headless-backend.so --socket=doomed --width=1280 --height=800 --idle-time=0 \
  >"$work/weston-doomed.log" 2>&1 &
doomed_weston=$!
pids+=($doomed_weston)
wait_for '[ -S "$work/doomed" ]' 50 || { echo "FAIL: weston did not start"; exit 1; }
WAYLAND_DISPLAY=doomed "$marbelow" >"$work/doomed.log" 2>&1 &
doomed=$!
pids+=($doomed)
sleep 2
kill "$doomed_weston"
wait_for_end "$doomed"
check '[ "$status" = 0 ]' "the compositor going away ends the program with status 0 (got $status)"

# No display at all.
env -u DISPLAY -u WAYLAND_DISPLAY "$marbelow" >"$work/none.out" 2>"$work/none.err"
status=$?
check '[ "$status" -ne 0 ] && [ "$status" -lt 128 ]' "no display: a plain failure status ($status)"
check '[ "$(wc -l <"$work/none.err")" = 1 ] && grep -q "aucun affichage" "$work/none.err"' \
  "no display: one line says so"
check '[ -z "$(find "$work" -name "core*" -print -quit)" ]' "no core dump"
exit "$fail"
