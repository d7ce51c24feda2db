# The link suites cross-built for Windows and run under Wine (label
# windows), one CTest test per executable, since each start of Wine costs
# a second or two:
#   windows_link_capture          capture_test.cpp through the capture transport
#   windows_link_sequence_start   the first frame carries sequence 0
#   windows_link_socket           the loopback fake server (not the Cxsim
#                                 tests: cxsim is a Linux program)
#   windows_link_stress           requests from eight threads while the fake
#                                 server pushes
#   windows_objects_capture, windows_scene_capture, windows_queries_capture
#   windows_plugin_capture        with the user plug-ins built as DLLs
#   windows_frame_assembler, windows_fair_mutex
# The capture executables export "ReceiveFromClient", which the library
# finds with GetProcAddress on the program's own module.

# Fixtures: the message-only notification window and Winsock in place of
# the POSIX files; the cxsim child process is not built here.
add_library(cx_test_support OBJECT
  support/fake_server.cpp
  support/frames.cpp
  support/net_win32.cpp
  support/recorders.cpp
  support/window_win32.cpp
)
target_include_directories(cx_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(cx_test_support PUBLIC cxplugin_internal ${cx_gtest} ws2_32 user32 PRIVATE cx_warnings)

add_library(cx_capture OBJECT support/capture_transport.cpp)
target_link_libraries(cx_capture PUBLIC cx_test_support PRIVATE cx_warnings)

# cx_windows_test(<name> LABEL <label> [CAPTURE] SOURCES ...) builds
# <name>_test and registers it as windows_<name>.
function(cx_windows_test name)
  cmake_parse_arguments(arg "CAPTURE" "LABEL" "SOURCES" ${ARGN})
  set(capture)
  if(arg_CAPTURE)
    set(capture CAPTURE)
  endif()
  cx_link_test(${name}_test ${capture} SOURCES ${arg_SOURCES})
  add_test(NAME windows_${name} COMMAND ${name}_test)
  set_tests_properties(windows_${name} PROPERTIES
    LABELS "windows;${arg_LABEL}" ENVIRONMENT "${cx_wine_environment}" TIMEOUT 300)
endfunction()

cx_windows_test(link_capture LABEL link CAPTURE SOURCES capture_test.cpp)
# Alone in its process: the sequence counter is never reset.
cx_windows_test(link_sequence_start LABEL link CAPTURE SOURCES sequence_start_test.cpp)
cx_windows_test(link_socket LABEL link SOURCES socket_test.cpp)
cx_windows_test(link_stress LABEL link SOURCES stress_test.cpp)
cx_windows_test(objects_capture LABEL objects CAPTURE SOURCES
  objects_units_test.cpp
  objects_shapes_test.cpp
  objects_motion_test.cpp
  objects_appearance_test.cpp
  objects_media_test.cpp)
cx_windows_test(scene_capture LABEL scene CAPTURE SOURCES
  scene_commands_test.cpp
  scene_date_test.cpp
  scene_show_test.cpp)
cx_windows_test(queries_capture LABEL queries CAPTURE SOURCES
  content_test.cpp
  kinds_test.cpp
  queries_test.cpp
  observer_test.cpp)
cx_windows_test(frame_assembler LABEL link SOURCES frame_assembler_test.cpp)
cx_windows_test(fair_mutex LABEL link SOURCES fair_mutex_test.cpp)

# The adapter loads the user plug-in DLLs of plugins/ by their paths.
add_subdirectory(plugins)
cx_windows_test(plugin_capture LABEL plugins CAPTURE SOURCES plugins_test.cpp inprocess_test.cpp)
cx_use_test_plugins(plugin_capture_test)
