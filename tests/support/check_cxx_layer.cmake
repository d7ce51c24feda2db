# Fails when the C++ layer (LAYER, cxplugin.hpp) calls no function of some
# exported name (EXPORTS, the export list), except the ones it leaves to C:
# the window notifications (its callbacks serve instead) and the in-process
# entry points with their build-date callback, which belong to a host.
#   cmake -DLAYER=cxplugin.hpp -DEXPORTS=exports.txt -P check_cxx_layer.cmake
cmake_minimum_required(VERSION 3.25)
set(left_to_c CxNotifyOnError CxNotifyOnMessage CxNotifyOnCommand CxNotifyOnProcess CxNotifyOnDisconnect
    SetPluginNumber GetPluginVersion Connect Disconnect ReceiveFromServer CxCallbackGetBuildDate)

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ExportList.cmake)
cx_read_export_list(${EXPORTS} listed decorated)
file(READ ${LAYER} layer)
set(missing "")
foreach(name IN LISTS listed)
  if(NOT name IN_LIST left_to_c AND NOT layer MATCHES "[^A-Za-z0-9_]${name}[,()]")
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  list(JOIN missing " " missing)
  message(FATAL_ERROR "cxplugin.hpp does not call: ${missing}")
endif()
