# Reads res/release.txt, the release's identity, into KIVO_* variables and
# makes generated/KivoRelease.h of it: narrow string macros that the C++ code
# (core/KivoServerInstallApp.h) and the resource script both include. The manifest is
# made from res/kivo_server_install.manifest.in with the same values.
set(KIVO_RELEASE_DATA ${CMAKE_SOURCE_DIR}/res/release.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KIVO_RELEASE_DATA})
set(KIVO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)

file(STRINGS ${KIVO_RELEASE_DATA} kivo_release_lines ENCODING UTF-8)
foreach(line IN LISTS kivo_release_lines)
    if(line MATCHES "^#" OR line STREQUAL "")
        continue()
    endif()
    if(NOT line MATCHES "^([A-Z_]+)=(.+)$")
        message(FATAL_ERROR "release.txt: KEY=value expected: ${line}")
    endif()
    set(KIVO_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
foreach(key RELEASE_LABEL VERSION PRODUCT_NAME COMPANY COPYRIGHT_YEAR PACKAGE_PREFIX)
    if(NOT DEFINED KIVO_${key})
        message(FATAL_ERROR "release.txt: ${key} is missing")
    endif()
    if(KIVO_${key} MATCHES "[\"\\\\]")
        message(FATAL_ERROR "release.txt: ${key} may hold no quote or backslash")
    endif()
endforeach()
if(NOT KIVO_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "release.txt: VERSION is four numbers: ${KIVO_VERSION}")
endif()
# The version block's binary form: "1, 11, 0, 0".
string(REPLACE "." ", " KIVO_VERSION_NUMBERS "${KIVO_VERSION}")

file(CONFIGURE OUTPUT ${KIVO_GENERATED_DIR}/KivoRelease.h CONTENT [=[
// Made by the build from res/release.txt; edit that file instead.
#pragma once
#define KIVO_RELEASE_LABEL "@KIVO_RELEASE_LABEL@"
#define KIVO_VERSION "@KIVO_VERSION@"
#define KIVO_VERSION_NUMBERS @KIVO_VERSION_NUMBERS@
#define KIVO_PRODUCT_NAME "@KIVO_PRODUCT_NAME@"
#define KIVO_COMPANY "@KIVO_COMPANY@"
#define KIVO_COPYRIGHT "Copyright (C) @KIVO_COPYRIGHT_YEAR@ @KIVO_COMPANY@"
#define KIVO_PACKAGE_PREFIX "@KIVO_PACKAGE_PREFIX@"
]=] @ONLY)
