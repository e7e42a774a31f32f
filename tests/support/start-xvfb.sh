# Sourced: start_xvfb starts an Xvfb with the shared test display's screen on the first free
# display number and waits until it accepts clients (within a minute even on a slow, loaded
# machine: Xvfb writes the number it took to descriptor 3 then). On success it sets
# xvfb_pid and xvfb_display (":N") and returns 0; otherwise it returns 1 with no server left.
start_xvfb() {
  local number_file number=""
  number_file="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 1200); do
    number="$(tr -dc '0-9' <"$number_file")"
    if [ -n "$number" ] && grep -q $'\n' "$number_file"; then break; fi
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
    sleep 0.05
  done
  rm -f "$number_file"
  if [ -z "$number" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
    kill "$xvfb_pid" 2>/dev/null
    return 1
  fi
  xvfb_display=":$number"
  return 0
}
