# Host build: the logic against the simulated Windows, under sanitizers.
set(KIVO_SANITIZE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
target_compile_options(kivo_logic PUBLIC ${KIVO_SANITIZE})
target_link_options(kivo_logic PUBLIC ${KIVO_SANITIZE})

file(GLOB KIVO_SIM_SOURCES CONFIGURE_DEPENDS platform/sim/*.cpp)
add_library(kivo_sim STATIC ${KIVO_SIM_SOURCES})
target_link_libraries(kivo_sim PUBLIC kivo_logic)

enable_testing()
add_subdirectory(tests/unit)
add_subdirectory(tests/e2e)
