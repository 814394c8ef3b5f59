# cmake -DFILE=<source> -P base_check_run.cmake: the base check on one file, with
# QLabel standing for the widget class headers.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/base_check.cmake)
set(CMAKE_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/../..)
quenlay_check_base_includes("${FILE}" "QLabel;QWidget")
message(STATUS "base check passed: ${FILE}")
