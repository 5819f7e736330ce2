# Turns detect/known_editions.csv into the editions table of the launcher
# (a C++ source in the build tree), at configure time and again whenever the
# data file changes. Rows are checked here, so that a mistyped row stops the
# build instead of reaching a server.
set(KIVO_EDITIONS_DATA ${CMAKE_SOURCE_DIR}/detect/known_editions.csv)
set(KIVO_EDITIONS_SOURCE ${CMAKE_BINARY_DIR}/generated/KnownEditions.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KIVO_EDITIONS_DATA})

file(STRINGS ${KIVO_EDITIONS_DATA} kivo_edition_lines ENCODING UTF-8)
set(kivo_edition_rows "")
set(kivo_edition_count 0)
# CMake's regular expressions have no {n}: the digit groups are spelled out.
string(REPEAT "[0-9A-F]" 4 kivo_hex4)
set(kivo_guid "^{${kivo_hex4}${kivo_hex4}-${kivo_hex4}-${kivo_hex4}-${kivo_hex4}-")
string(APPEND kivo_guid "${kivo_hex4}${kivo_hex4}${kivo_hex4}}$")
foreach(line IN LISTS kivo_edition_lines)
    if(line MATCHES "^#" OR line STREQUAL "")
        continue()
    endif()
    string(REPLACE "," ";" fields "${line}")
    list(LENGTH fields field_count)
    if(NOT field_count EQUAL 4)
        message(FATAL_ERROR "known_editions.csv: four fields expected: ${line}")
    endif()
    list(GET fields 0 code)
    list(GET fields 1 release)
    list(GET fields 2 type_name)
    list(GET fields 3 server_type)
    if(NOT code MATCHES "${kivo_guid}")
        message(FATAL_ERROR "known_editions.csv: not an upper-case braced product code: ${code}")
    endif()
    if(NOT server_type MATCHES "^(Direct|Managed)$")
        message(FATAL_ERROR "known_editions.csv: server type is Direct or Managed: ${line}")
    endif()
    string(APPEND kivo_edition_rows
        "    {u\"${code}\", u\"${release}\", u\"${type_name}\", ServerType::${server_type}},\n")
    math(EXPR kivo_edition_count "${kivo_edition_count} + 1")
endforeach()

file(CONFIGURE OUTPUT ${KIVO_EDITIONS_SOURCE} CONTENT [=[
// Made by the build from detect/known_editions.csv; edit that file instead.
#include "detect/KnownEditions.h"

namespace kivo {

const KnownEdition knownEditions[@kivo_edition_count@ + 1] = {
@kivo_edition_rows@    {u"", u"", u"", ServerType::Direct},  // end row
};

}  // namespace kivo
]=] @ONLY)
