#!/usr/bin/env bash
# Every way a session ends the program ends it with status 0 and no core: SIGTERM, SIGINT and
# SIGHUP while idle, SIGTERM in the middle of a run (the page so far written out), and the X
# server ended or killed, idle, during a run and under the colour chooser. On the way, with
# openbox when it is installed, the window's frame is checked to be centred. Runs its own Xvfb,
# since some cases kill it.
# Usage: endings.sh MARBELOW PICTURE.jpg
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/settle.sh"
marbelow=$(realpath "$1")
picture=$(realpath "$2")
work=$(mktemp -d)
xvfb_pid=""
pid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
ulimit -c unlimited 2>/dev/null || true
fail=0
check() { if eval "$1"; then echo "ok: $2"; else echo "FAIL: $2"; fail=1; fi; }

start_x() {
  local fifo="$work/displayfd"
  rm -f "$fifo"
  mkfifo "$fifo"
  # -noreset: a server that resets as its last client leaves refuses the next program a moment.
  Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp -noreset 4>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r -t 10 number <"$fifo" || { echo "FAIL: Xvfb did not start"; exit 1; }
  export DISPLAY=":$number"
}

# Ends the X server with signal $1, and reaps it quietly.
stop_x() {
  kill -"$1" "$xvfb_pid"
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
}

# Starts the program in $1 and waits for its window; sets pid and window.
start_program() {
  (cd "$1" && exec "$marbelow") >"$work/out.log" 2>&1 &
  pid=$!
  window=""
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Marbelow$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "FAIL: the window did not appear"; cat "$work/out.log"; exit 1; }
  settle
}

# Waits up to 10 s for the program to end; sets status to its exit status, or "running".
wait_for_end() {
  status=running
  for _ in $(seq 100); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      status=$?
      break
    fi
    sleep 0.1
  done
  pid=""
}

# Starts the program in $1 with "Visualiser" off (no browser in a test), presses "Générer la
# page", and waits until the run has written 20 thumbnails or 20 s have passed.
start_run() {
  start_program "$1"
  xdotool mousemove --window "$window" 656 398 click 1  # "Visualiser"
  settle
  xdotool mousemove --window "$window" 374 464 click 1  # "Générer la page"
  for _ in $(seq 400); do
    [ "$(ls "$1/mini" 2>/dev/null | wc -l)" -ge 20 ] && break
    sleep 0.05
  done
}

idle="$work/idle"
mkdir "$idle"
start_x
for signal in TERM INT HUP; do
  start_program "$idle"
  kill -"$signal" "$pid"
  wait_for_end
  check '[ "$status" = 0 ]' "SIG$signal while idle ends with status 0 (got $status)"
done

# A run over many pictures, ended by SIGTERM while it works. The run folder is the working
# directory: no folder is chosen in the tree.
busy="$work/busy"
mkdir "$busy"
cp "$picture" "$busy/p0000.jpg"
for i in $(seq 1 1999); do ln "$busy/p0000.jpg" "$busy/p$(printf %04d "$i").jpg"; done
start_run "$busy"
kill -TERM "$pid"
wait_for_end
made=$(ls "$busy/mini" 2>/dev/null | wc -l)
check '[ "$status" = 0 ]' "SIGTERM during a run ends with status 0 (got $status)"
check '[ "$made" -gt 0 ] && [ "$made" -lt 2000 ]' "the run stopped part way ($made thumbnails)"
check 'grep -q "<title>" "$busy/index.html"' "the page written so far is on disk"
check '[ "$(grep -c "<a href=" "$busy/index.html")" -le "$made" ]' \
  "no picture was linked beyond the last thumbnail begun"

# Centred by the outer size once a window manager has put its frame around the window; without
# one (every case above) the frame is empty.
if command -v openbox >/dev/null && command -v xwininfo >/dev/null; then
  openbox >/dev/null 2>&1 &
  openbox_pid=$!
  sleep 1
  start_program "$idle"
  for _ in $(seq 50); do
    xprop -id "$window" _NET_FRAME_EXTENTS | grep -q = && break
    sleep 0.1
  done
  sleep 0.5
  read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS | tr -d , |
    awk '{print $3, $4, $5, $6}')
  x=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {print $4}')
  y=$(xwininfo -id "$window" | awk '/Absolute upper-left Y/ {print $4}')
  outer_x=$((x - left)) outer_y=$((y - top))
  want_x=$(((1280 - (749 + left + right)) / 2)) want_y=$(((800 - (486 + top + bottom)) / 2))
  check '[ "$outer_x,$outer_y" = "$want_x,$want_y" ] && [ "$top" -gt 0 ]' \
    "with openbox the frame is centred: $outer_x,$outer_y for $want_x,$want_y"
  kill -TERM "$pid"
  wait_for_end
  kill "$openbox_pid"
  wait "$openbox_pid" 2>/dev/null
fi

# The X server going away, ended (SIGTERM: it closes its clients' connections) or killed outright
# (SIGKILL: the connections just drop): idle, in the middle of a run with workers decoding ahead,
# and with the colour chooser holding the program in its own loop. Qt 6.4 and 6.8 call exit()
# there; Qt 6.11 asks the event loops to quit and goes on.
for signal in TERM KILL; do
  case $signal in
    TERM) how="going away" ;;
    KILL) how="killed with SIGKILL" ;;
  esac

  [ -n "$xvfb_pid" ] || start_x
  start_program "$idle"
  stop_x "$signal"
  wait_for_end
  check '[ "$status" = 0 ]' "the X server $how ends with status 0 (got $status)"

  rm -rf "$busy/mini" "$busy/index.html"
  start_x
  start_run "$busy"
  stop_x "$signal"
  wait_for_end
  made=$(ls "$busy/mini" 2>/dev/null | wc -l)
  check '[ "$status" = 0 ]' "the X server $how during a run ends with status 0 (got $status)"
  check 'grep -q "<title>" "$busy/index.html"' \
    "the page written so far is on disk after the X server left ($how)"
  check '[ "$(grep -c "<a href=" "$busy/index.html")" -ge $((made - 1)) ]' \
    "every picture done before the X server left is on the page ($how)"

  start_x
  start_program "$idle"
  xdotool mousemove --window "$window" 540 421 click 1  # "Couleur"
  chooser=""
  for _ in $(seq 100); do
    chooser=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "$window" |
      head -n 1)
    [ -n "$chooser" ] && break
    sleep 0.1
  done
  check '[ -n "$chooser" ]' "the colour chooser opened ($how)"
  settle
  stop_x "$signal"
  wait_for_end
  check '[ "$status" = 0 ]' \
    "the X server $how with the colour chooser open ends with status 0 (got $status)"
done

check '[ -z "$(find "$work" -name "core*" -print -quit)" ]' "no core dump"
exit "$fail"
