# The Windows release archive, in one folder named for the version and
# architecture (programs and DLLs stripped):
#   bin/      cxplugin.dll, CaelixRemoteConsole.exe, cxsim.exe, the examples
#             hello_client.exe, cxhost.exe with the user plug-in
#             cxuserplugin.dll, and the C++ show cxshow.exe
#   lib/      cxplugin.lib (Microsoft format), libcxplugin.dll.a (mingw-w64),
#             cxplugin.def, cmake/cxplugin/ (the CMake package)
#   include/  cxplugin.h and the C++ layer cxplugin.hpp
#   examples/ the examples' sources
#   LICENSE.txt  the licence (MIT)
# scripts/windows_release.sh checks the list.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(cx_windows_arch win32)
else()
  set(cx_windows_arch win64)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME cxplugin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME cxplugin-${PROJECT_VERSION}-${cx_windows_arch})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
