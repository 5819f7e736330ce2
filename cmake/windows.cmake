# Windows builds: a static console program that imports system DLLs only.
enable_language(RC)

file(GLOB KIVO_WIN32_SOURCES CONFIGURE_DEPENDS platform/win32/*.cpp)
add_library(kivo_win32 STATIC ${KIVO_WIN32_SOURCES})
target_link_libraries(kivo_win32 PUBLIC kivo_logic)
target_compile_definitions(kivo_logic PUBLIC UNICODE _UNICODE)
# COM and OLE automation are loaded when Task Scheduler is first asked
# (platform/win32/ComFunctions.cpp), not imported; uuid and taskschd are
# static libraries of interface and folder ids, not DLLs.
target_link_libraries(kivo_win32 PUBLIC user32 advapi32 shell32 uuid taskschd ntdll)

add_executable(kivo_server_install app/main.cpp res/kivo_server_install.rc)
# The manifest carries the release's version and name; the resource script
# finds it, and generated/KivoRelease.h, in the generated folder.
configure_file(res/kivo_server_install.manifest.in ${KIVO_GENERATED_DIR}/kivo_server_install.manifest @ONLY)
target_include_directories(kivo_server_install PRIVATE ${KIVO_GENERATED_DIR})
target_link_libraries(kivo_server_install PRIVATE kivo_win32)
# No link time stamp: two builds of one commit are the same bytes, so a
# shipped file can be checked against its source.
target_link_options(kivo_server_install PRIVATE -municode -static -s -Wl,--gc-sections
    -Wl,--no-insert-timestamp)
set_target_properties(kivo_server_install PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_SOURCE_DIR}/dist/${KIVO_ARCH})
set_source_files_properties(res/kivo_server_install.rc PROPERTIES
    OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/res/messages.inc;${CMAKE_SOURCE_DIR}/res/DialogIds.h;${KIVO_GENERATED_DIR}/kivo_server_install.manifest;${KIVO_GENERATED_DIR}/KivoRelease.h;${CMAKE_SOURCE_DIR}/res/kivo_server_install.ico")

# The launcher ships as one static program: its code is optimised for size
# (after the build type's -O3, so -Os wins) and the linker drops what nothing
# calls.
foreach(target kivo_logic kivo_win32 kivo_server_install)
    target_compile_options(${target} PRIVATE
        "$<$<COMPILE_LANGUAGE:CXX>:-Os;-ffunction-sections;-fdata-sections>")
endforeach()

# The Wine suite's stand-ins, for each bitness: a 32-bit Windows prefix can
# only run the x86 ones.
add_subdirectory(tests/helpers)
