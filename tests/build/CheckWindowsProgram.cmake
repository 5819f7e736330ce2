cmake_minimum_required(VERSION 3.25)
# Checks a built launcher: the expected PE kind, imports of Windows system
# DLLs only (so it starts on a clean Windows), the embedded manifest, the
# version block, and a size limit, so that growth of the static program is
# noticed.
# Usage: cmake -DPROGRAM=... -DOBJDUMP=... -DEXPECTED_FORMAT=pei-i386 -DMAX_SIZE=<bytes>
#        -P CheckWindowsProgram.cmake
if(NOT EXISTS "${PROGRAM}")
    message(FATAL_ERROR "missing ${PROGRAM}: build the Windows presets first")
endif()
if(NOT MAX_SIZE MATCHES "^[0-9]+$")
    message(FATAL_ERROR "MAX_SIZE must be a size in bytes, not '${MAX_SIZE}'")
endif()
file(SIZE "${PROGRAM}" size)
if(size GREATER MAX_SIZE)
    math(EXPR excess "${size} - ${MAX_SIZE}")
    message(FATAL_ERROR "${PROGRAM} is ${size} bytes, ${excess} more than the ${MAX_SIZE} allowed")
endif()

execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAM}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "objdump failed on ${PROGRAM}")
endif()

string(FIND "${dump}" "file format ${EXPECTED_FORMAT}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "${PROGRAM} is not ${EXPECTED_FORMAT}")
endif()
# Subsystem 3 is the Windows console subsystem.
if(NOT dump MATCHES "Subsystem[ \t]+0*3[ \t]")
    message(FATAL_ERROR "${PROGRAM} is not a console program")
endif()

set(system_dlls kernel32.dll msvcrt.dll user32.dll advapi32.dll shell32.dll gdi32.dll
    version.dll ntdll.dll)
# System DLLs that only some runs need: the program loads them then. An
# import would map them, with what they load, at every start.
set(on_demand_dlls comctl32.dll ole32.dll oleaut32.dll wtsapi32.dll bcrypt.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
if(NOT imports)
    message(FATAL_ERROR "no imports found in ${PROGRAM}")
endif()
foreach(import IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${import}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" dll)
    if(dll IN_LIST on_demand_dlls)
        message(FATAL_ERROR "${PROGRAM} imports ${dll}, which it loads only when a run needs it")
    endif()
    if(NOT dll IN_LIST system_dlls AND NOT dll MATCHES "^api-ms-win-")
        message(FATAL_ERROR "${PROGRAM} imports ${dll}, which a clean Windows does not have")
    endif()
endforeach()

file(READ "${PROGRAM}" bytes HEX)
# The manifest is UTF-8: administrator rights and the themed common controls.
foreach(wanted requireAdministrator Microsoft.Windows.Common-Controls)
    string(HEX "${wanted}" wanted_hex)
    string(TOLOWER "${wanted_hex}" wanted_hex)
    string(FIND "${bytes}" "${wanted_hex}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${PROGRAM}'s embedded manifest lacks ${wanted}")
    endif()
endforeach()
# The version block is UTF-16: the maker and the product as Windows shows them.
foreach(wanted "Halvorn" "ZOLK Remote Desktop Server")
    string(HEX "${wanted}" wanted_hex)
    string(REGEX REPLACE "(..)" "\\100" wanted_hex "${wanted_hex}")
    string(TOLOWER "${wanted_hex}" wanted_hex)
    string(FIND "${bytes}" "${wanted_hex}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${PROGRAM}'s version block lacks \"${wanted}\"")
    endif()
endforeach()
message(STATUS "${PROGRAM}: ${EXPECTED_FORMAT}, console, system DLLs only, manifest and version block, "
    "${size} of ${MAX_SIZE} bytes")
