# The Win32 console, CaelixRemoteConsole.exe, under Wine on a virtual X
# display (labels windows, console). A driver script starts Xvfb (and, for
# the session, the native cxsim), then console_probe.exe, which starts the
# console in a folder of its own and drives it from outside:
#   windows_console_session       the form's controls as designed; connect
#                                 to cxsim, a server message in the list,
#                                 Execute and Enter, "CLEAR", disconnect and
#                                 reconnect, an unknown command answered,
#                                 "Close" ends the console
#   windows_console_bind_none     no cxplugin.dll: its message box, no window
#   windows_console_bind_missing  a stand-in without CxShowStop and
#                                 CxSystemGetInfo: the message naming both
#   windows_console_bind_fallback in a Wine prefix of its own with a drive
#                                 S:, the fixed fallback file is loaded when
#                                 the working folder has no cxplugin.dll, and
#                                 not when its cxplugin.dll fails to load

find_program(CX_XVFB Xvfb)
if(NOT CX_WINE OR NOT CX_XVFB)
  message(STATUS "Wine or Xvfb not found: the Win32 console tests are not registered")
  return()
endif()

add_executable(console_probe windows/console/console_probe.cpp)
target_compile_definitions(console_probe PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_options(console_probe PRIVATE -municode)
target_link_libraries(console_probe PRIVATE user32 gdi32 cx_warnings)

# The stand-in libraries of the binding tests, built as DLLs.
add_subdirectory(console_libs ${CMAKE_CURRENT_BINARY_DIR}/console_libs)

set(cx_console_driver ${CMAKE_CURRENT_SOURCE_DIR}/windows/console/run_console_test.sh)
set(cx_console_common $<TARGET_FILE:console_probe> $<TARGET_FILE:CaelixRemoteConsole>)
add_test(NAME windows_console_session
         COMMAND bash ${cx_console_driver} session ${CX_WINE} ${cx_console_common}
                 $<TARGET_FILE:cxplugin> ${CX_HOST_CXSIM})
add_test(NAME windows_console_bind_none
         COMMAND bash ${cx_console_driver} bindfail ${CX_WINE} ${cx_console_common} none)
add_test(NAME windows_console_bind_missing
         COMMAND bash ${cx_console_driver} bindfail ${CX_WINE} ${cx_console_common} missing
                 $<TARGET_FILE:cxconsole_stub_missing>)
add_test(NAME windows_console_bind_fallback
         COMMAND bash ${cx_console_driver} fallback ${CX_WINE} ${cx_console_common}
                 $<TARGET_FILE:cxconsole_stub_missing>)
set_tests_properties(windows_console_session windows_console_bind_none windows_console_bind_missing
                     windows_console_bind_fallback PROPERTIES
  LABELS "windows;console"
  ENVIRONMENT "${cx_wine_environment}"
  TIMEOUT 200)
