# Tests of the operator console (label console).

# The start-up binding, built from its own sources (not the whole console)
# and run against the stand-in libraries of console_libs/ and the real
# library, which the test loads but is never linked against.
add_executable(console_binding_test console_binding_test.cpp
  ${PROJECT_SOURCE_DIR}/console/binding.cpp
  ${PROJECT_SOURCE_DIR}/console/platform_posix.cpp)
target_include_directories(console_binding_test PRIVATE
  ${PROJECT_SOURCE_DIR}/console ${PROJECT_SOURCE_DIR}/include ${CX_CONSOLE_STUB_INCLUDE_DIR})
target_link_libraries(console_binding_test PRIVATE ${cx_gtest_main} cx_warnings ${CMAKE_DL_LIBS})
foreach(form IN LISTS CX_CONSOLE_STUB_FORMS)
  string(TOUPPER ${form} form_upper)
  target_compile_definitions(console_binding_test PRIVATE CX_STUB_${form_upper}="$<TARGET_FILE:cxconsole_stub_${form}>")
  add_dependencies(console_binding_test cxconsole_stub_${form})
endforeach()
target_compile_definitions(console_binding_test PRIVATE
  CX_REAL_LIBRARY="$<TARGET_LINKER_FILE:cxplugin>"
  CX_TEST_BINARY_DIR="$<TARGET_FILE_DIR:console_binding_test>")
add_dependencies(console_binding_test cxplugin)
gtest_discover_tests(console_binding_test PROPERTIES LABELS console ${cx_test_properties})

# The console's behaviour with a fake view and a fake library: its own
# sources only, no Qt and no library.
add_executable(console_logic_test console_logic_test.cpp
  ${PROJECT_SOURCE_DIR}/console/console_logic.cpp
  ${PROJECT_SOURCE_DIR}/console/api_library.cpp)
target_include_directories(console_logic_test PRIVATE
  ${PROJECT_SOURCE_DIR}/console ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(console_logic_test PRIVATE ${cx_gtest_main} cx_warnings)
gtest_discover_tests(console_logic_test PROPERTIES LABELS console ${cx_test_properties})

# The terminal mode end to end: the console program with --terminal against
# cxsim, both driven through pipes.
add_executable(console_terminal_test console_terminal_test.cpp)
target_link_libraries(console_terminal_test PRIVATE ${cx_gtest_main} cx_warnings)
target_compile_definitions(console_terminal_test PRIVATE
  CXSIM_PATH="$<TARGET_FILE:cxsim>"
  CONSOLE_PATH="$<TARGET_FILE:CaelixRemoteConsole>")
add_dependencies(console_terminal_test cxsim CaelixRemoteConsole)
gtest_discover_tests(console_terminal_test PROPERTIES LABELS console ${cx_test_properties})

# The Qt window against cxsim, on Qt's offscreen platform: the library is
# bound from its file, as the program does; the test is not linked to it.
find_package(Qt6 COMPONENTS Test QUIET)
if(Qt6Test_FOUND)
  add_executable(console_window_test console_window_test.cpp)
  set_target_properties(console_window_test PROPERTIES AUTOMOC ON)
  target_link_libraries(console_window_test PRIVATE cx_console_window Qt6::Test cx_warnings)
  target_compile_definitions(console_window_test PRIVATE
    CXSIM_PATH="$<TARGET_FILE:cxsim>"
    CXPLUGIN_PATH="$<TARGET_FILE:cxplugin>")
  add_dependencies(console_window_test cxsim cxplugin)
  set(cx_window_test_env QT_QPA_PLATFORM=offscreen)
  if(CX_SANITIZE STREQUAL "thread")
    # QProcess forks cxsim from a process that has threads; the child only
    # execs, which ThreadSanitizer's default refuses to trust.
    list(APPEND cx_window_test_env TSAN_OPTIONS=die_after_fork=0)
  endif()
  add_test(NAME console_window_test COMMAND console_window_test)
  set_tests_properties(console_window_test PROPERTIES
    LABELS console ENVIRONMENT "${cx_window_test_env}" ${cx_test_properties})
else()
  message(STATUS "Qt 6 Test not found: console_window_test is not built")
endif()

# The window on a real X display (Xvfb): the X platform plug-in of Qt must
# not take the console's own options.
find_program(CX_XVFB Xvfb)
if(CX_XVFB)
  add_test(NAME console_x11_options
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/console_x11_options.sh
            $<TARGET_FILE:CaelixRemoteConsole> $<TARGET_FILE:cxsim>)
  set_tests_properties(console_x11_options PROPERTIES LABELS console ${cx_test_properties})
else()
  message(STATUS "Xvfb not found: console_x11_options is not run")
endif()
