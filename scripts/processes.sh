# Sourced by scripts that run cxsim and clients as child processes.

# stop PID...: ends each child still running (SIGTERM) and reaps it.
stop() {
  local pid
  for pid in "$@"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
    fi
  done
  return 0
}

# wait_for FILE TEXT: waits up to 10 s for a fixed text in a file; says so
# on standard error when it does not come.
wait_for() {
  for _ in $(seq 100); do
    if grep -qF -- "$2" "$1" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "no '$2' in $1" >&2
  return 1
}
