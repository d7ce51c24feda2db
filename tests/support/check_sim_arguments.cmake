# cxsim refuses a bad command line with exit status 2 and names what is
# wrong. Each row is the arguments, separated by spaces, then "|" and the
# first line expected on standard error. RENDER is 1 when cxsim was built
# with render.
#   cmake -DCXSIM=path/to/cxsim [-DRENDER=1] -P check_sim_arguments.cmake
cmake_minimum_required(VERSION 3.25)
set(rows
  "--bogus|cxsim: unknown option '--bogus'"
  "-x|cxsim: unknown option '-x'"
  "--port|cxsim: --port needs a value"
  "--port 70000|cxsim: bad value '70000' for --port"
  "--edition ten|cxsim: bad value 'ten' for --edition"
  "--max-pending 0|cxsim: bad value '0' for --max-pending"
  "--trace extra|cxsim: unexpected argument 'extra'"
  "--record|cxsim: --record needs a value"
  "replay|cxsim replay: which file? (a recording or a capture)"
  "replay show.pcapng|cxsim replay: --to HOST:PORT is needed: the server to replay to"
  "replay show.pcapng --to nowhere|cxsim replay: bad value 'nowhere' for --to"
  "replay show.pcapng --to 127.0.0.1:6005 --speed 0|cxsim replay: bad value '0' for --speed"
  "replay show.pcapng --to 127.0.0.1:6005 --fast|cxsim replay: unknown option '--fast'"
)
if(RENDER)
  list(APPEND rows
    "render|cxsim render: which recording? FILE is missing"
    "render show.pcapng|cxsim render: where to? -o OUTPUT is missing"
    "render show.pcapng -o|cxsim render: -o needs a value"
    "render show.pcapng -o show.mp4 --size 10|cxsim render: bad value '10' for --size"
    "render show.pcapng -o show.mp4 --size 100.5|cxsim render: bad value '100.5' for --size"
    "render show.pcapng -o show.mp4 --fps 0|cxsim render: bad value '0' for --fps"
    "render show.pcapng -o show.mp4 --from -1|cxsim render: bad value '-1' for --from"
    "render show.pcapng -o show.mp4 --from 3 --to 1|cxsim render: --to is before --from"
    "render show.pcapng other.pcapng|cxsim render: unexpected argument 'other.pcapng'"
    "render show.pcapng --bogus|cxsim render: unknown option '--bogus'"
  )
else()
  list(APPEND rows "render show.pcapng -o show.mp4|cxsim: built without render (it needs Qt 6 and FFmpeg's libavcodec, libavfilter, libavformat and libswscale)")
endif()
set(failed "")
foreach(row IN LISTS rows)
  string(FIND "${row}" "|" bar)
  string(SUBSTRING "${row}" 0 ${bar} args)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${row}" ${bar} -1 expected)
  separate_arguments(parts UNIX_COMMAND "${args}")
  execute_process(COMMAND ${CXSIM} ${parts} TIMEOUT 10 RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  string(REGEX REPLACE "\n.*" "" first "${err}")
  if(NOT rc EQUAL 2 OR NOT first STREQUAL expected)
    string(APPEND failed "\n  cxsim ${parts}: exit ${rc}, \"${first}\" (expected 2, \"${expected}\")")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "cxsim's command-line errors:${failed}")
endif()
