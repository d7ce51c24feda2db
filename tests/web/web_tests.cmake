# pytest suites run with Debian's python3 (python3-pytest, python3-selenium):
# the HTTP side against cxsim, and the page in headless Chromium. Both drive
# cxsim through the built library (ctypes).
set(cx_web_test_environment "CXSIM=$<TARGET_FILE:cxsim>" "CX_LIB=$<TARGET_FILE:cxplugin>"
    "PYTHONDONTWRITEBYTECODE=1")
# Under AddressSanitizer, python3 loads the sanitized library only with the
# runtime preloaded (the tests keep it away from the browser).
if(CX_SANITIZE STREQUAL "address")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so OUTPUT_VARIABLE cx_asan_runtime
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  list(APPEND cx_web_test_environment "LD_PRELOAD=${cx_asan_runtime}" "ASAN_OPTIONS=detect_leaks=0")
endif()
foreach(suite http hostile browser)
  add_test(NAME web_${suite}
    COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider ${CMAKE_CURRENT_SOURCE_DIR}/web/test_${suite}.py
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(web_${suite} PROPERTIES LABELS "web;e2e" TIMEOUT 240
                       ENVIRONMENT "${cx_web_test_environment};CX_WEB_OUTPUT=${CMAKE_CURRENT_BINARY_DIR}")
endforeach()
