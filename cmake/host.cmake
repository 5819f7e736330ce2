# Host build: the logic against the simulated Windows, under sanitizers. With
# KIVO_FUZZ (the fuzz preset, clang) the same libraries carry libFuzzer's
# coverage instrumentation, and the fuzz targets take the unit tests' place.
# With KIVO_PROFILE (the profile preset) they are built plainly, without
# sanitizers, for the scenario driver that callgrind counts (tests/bench).
option(KIVO_FUZZ "Build the libFuzzer targets (clang) instead of the unit tests" OFF)
option(KIVO_PROFILE "Build the callgrind scenario driver, without sanitizers, instead of the unit tests" OFF)
if(KIVO_PROFILE)
    set(KIVO_SANITIZE "")
elseif(KIVO_FUZZ)
    set(KIVO_SANITIZE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
        -fno-sanitize-recover=all)
else()
    set(KIVO_SANITIZE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
endif()
target_compile_options(kivo_logic PUBLIC ${KIVO_SANITIZE})
target_link_options(kivo_logic PUBLIC ${KIVO_SANITIZE})

file(GLOB KIVO_SIM_SOURCES CONFIGURE_DEPENDS platform/sim/*.cpp)
add_library(kivo_sim STATIC ${KIVO_SIM_SOURCES})
target_link_libraries(kivo_sim PUBLIC kivo_logic)

enable_testing()
if(KIVO_PROFILE)
    add_subdirectory(tests/bench)
elseif(KIVO_FUZZ)
    add_subdirectory(tests/fuzz)
else()
    add_subdirectory(tests/unit)
    add_subdirectory(tests/e2e)
endif()

# The two Windows programs, as built by the x86 and x64 presets. The size
# limits leave some headroom over the size-optimised builds (386,048 and
# 329,728 bytes when the limits were last raised, for the run log of a run
# as SYSTEM under ProgramData; docs/performance.md gives each step's cause).
foreach(arch x86 x64)
    if(arch STREQUAL "x86")
        set(objdump i686-w64-mingw32-objdump)
        set(format pei-i386)
        set(max_size 393216)
    else()
        set(objdump x86_64-w64-mingw32-objdump)
        set(format pei-x86-64)
        set(max_size 335872)
    endif()
    add_test(NAME windows_program_${arch}
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=${CMAKE_SOURCE_DIR}/dist/${arch}/kivo_server_install.exe
                -DOBJDUMP=${objdump} -DEXPECTED_FORMAT=${format} -DMAX_SIZE=${max_size}
                -P ${CMAKE_SOURCE_DIR}/tests/build/CheckWindowsProgram.cmake)
    set_tests_properties(windows_program_${arch} PROPERTIES LABELS build)
endforeach()

# The production folders read bottom-up: no include runs back up.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
    add_test(NAME production_layers
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/build/check_layers.py ${CMAKE_SOURCE_DIR})
    set_tests_properties(production_layers PROPERTIES LABELS build)
    add_test(NAME icon_as_drawn
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/build/check_icon.py ${CMAKE_SOURCE_DIR})
    set_tests_properties(icon_as_drawn PROPERTIES LABELS build)
    # The table each Wine configuration must give, derived from the committed one:
    # no Wine needed, so it runs where the 32-bit configurations cannot.
    add_test(NAME qualification_expectations
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/e2e/qualification_test.py)
    set_tests_properties(qualification_expectations PROPERTIES
        ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)
endif()

# Two builds of the shipping program from copies of the sources in different
# folders are the same bytes.
add_test(NAME reproducible_x86_build
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/build/check_reproducible.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(reproducible_x86_build PROPERTIES LABELS build TIMEOUT 1200)
