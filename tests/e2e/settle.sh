# Sourced by the end-to-end scripts; $pid is the program under test.
# The program drops the events still pending after each control event it reacts to, as the
# window always has: a click sent while it is busy with the one before is lost. Waits until it has
# used no processor time and been asleep at three looks 0.1 s apart (at most 10 s), as a user
# would wait for it. Asleep too, because a program waiting for a core on a loaded machine uses no
# time either.
settle() {
  local before now quiet=0
  before=$(awk '{print $3, $14 + $15}' "/proc/$pid/stat" 2>/dev/null)
  for _ in $(seq 100); do
    sleep 0.1
    now=$(awk '{print $3, $14 + $15}' "/proc/$pid/stat" 2>/dev/null)
    if [ "$now" = "$before" ] && [ "${now%% *}" = S ]; then
      quiet=$((quiet + 1))
      [ "$quiet" -ge 3 ] && return 0
    else
      quiet=0
    fi
    before=$now
  done
}
