# check_host_output OUT PLUGIN: checks the output of the sample host (cxhost)
# run with the user plug-in file PLUGIN, saved in OUT. Returns 1, saying
# what is missing, when the host did not go through the whole exchange.
check_host_output() {
  local out=$1 plugin=$2 line
  local expected=(
    'system message "cxplugin loaded, waiting for DLL name ..."'
    'system message "user plug-in: ready"'
    "system message \"... $plugin DLL loaded\""
    'system message "user plug-in: hello dome"'
    'request, answered with version 7, edition 0'
    'system message "user plug-in: server version 7, edition 0"'
    'system message "user plug-in: done"'
  )
  for line in "${expected[@]}"; do
    if ! grep -Fq -- "$line" "$out"; then
      echo "the host's output lacks: $line" >&2
      return 1
    fi
  done
  # The plug-in's build date reaches the information answer.
  if ! grep -Eq 'plug-in information, version 3\.5, built "[^"]+" "[^"]+"' "$out" ||
    ! tr -d '\r' <"$out" | grep -qx 'host: ok'; then
    echo "the host's information answer or final status is wrong" >&2
    return 1
  fi
}
