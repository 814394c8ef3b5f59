# The helper that runs whole store steps until it is killed, and the test that kills it.
add_executable(store_steps ${CMAKE_CURRENT_SOURCE_DIR}/tools/store_steps.cpp)
target_link_libraries(store_steps PRIVATE quenlay_base)
target_precompile_headers(store_steps REUSE_FROM quenlay_base)
add_dependencies(test_step_kills store_steps)
target_compile_definitions(test_step_kills PRIVATE QUENLAY_STORE_STEPS="$<TARGET_FILE:store_steps>")
