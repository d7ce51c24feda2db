# Sourced by the Windows test scripts. start_xvfb DIR [SCREEN] starts Xvfb
# on a free display number (Xvfb writes it to descriptor 3 once ready),
# exports DISPLAY and sets xvfb_pid; the caller stops it. Returns non-zero,
# with Xvfb's own words on standard error, when no display came up.
start_xvfb() {
  local dir=$1 screen=${2:-1024x768x24}
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.err" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    if [ -s "$dir/display" ]; then
      export DISPLAY=":$(head -n 1 "$dir/display")"
      return 0
    fi
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "Xvfb did not start: $(cat "$dir/xvfb.err")" >&2
  return 1
}
