# A cxsim that draws a snapshot writes nothing on standard error but its
# own log lines: Qt's notice that XDG_RUNTIME_DIR is unset stays out of it,
# and a warning Qt has cause for (a runtime directory anyone may enter)
# comes in cxsim's form.
#   cmake -DCXSIM=path/to/cxsim -DWORK=scratch/folder -P check_sim_qt_log.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/open")
file(CHMOD "${WORK}/open" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
file(WRITE "${WORK}/control" "snapshot ${WORK}/dome.png 128\nquit\n")

# Runs cxsim with the environment change given; sets err to its standard error.
function(snapshot_run env_change)
  file(REMOVE "${WORK}/dome.png")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env_change} ${CXSIM} --port 0
                  INPUT_FILE "${WORK}/control" TIMEOUT 30 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "snapshot [^\n]*dome.png 128 written" OR NOT EXISTS "${WORK}/dome.png")
    message(FATAL_ERROR "cxsim (${env_change}): exit ${rc}, no picture written\n${out}\n${err}")
  endif()
  set(err "${err}" PARENT_SCOPE)
endfunction()

set(failed "")
snapshot_run(--unset=XDG_RUNTIME_DIR)
string(REGEX MATCHALL "[^\n]+" lines "${err}")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^cxsim: " OR line MATCHES "XDG_RUNTIME_DIR")
    string(APPEND failed "\n  XDG_RUNTIME_DIR unset: stray line \"${line}\"")
  endif()
endforeach()

snapshot_run(XDG_RUNTIME_DIR=${WORK}/open)
if(NOT err MATCHES "(^|\n)cxsim: Qt warning: [^\n]*runtime directory")
  string(APPEND failed "\n  a runtime directory open to all: no warning in cxsim's log, stderr was\n${err}")
endif()

if(failed)
  message(FATAL_ERROR "cxsim's standard error:${failed}")
endif()
file(REMOVE_RECURSE "${WORK}")
