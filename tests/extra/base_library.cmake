# The seven 5W2H keys reach a namespace-scope object of another file during static
# initialisation, with the probe linked before and after the base.
add_executable(static_init_probe_first ${CMAKE_CURRENT_SOURCE_DIR}/static_init/probe.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/static_init/main.cpp)
target_link_libraries(static_init_probe_first PRIVATE quenlay_base)
add_executable(static_init_probe_last ${CMAKE_CURRENT_SOURCE_DIR}/static_init/main.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/static_init/probe.cpp)
# Link options precede the objects: every object of the base comes before the probe's.
target_link_options(static_init_probe_last PRIVATE
  -Wl,--whole-archive $<TARGET_FILE:quenlay_base> -Wl,--no-whole-archive)
target_link_libraries(static_init_probe_last PRIVATE quenlay_base)
foreach(t static_init_probe_first static_init_probe_last)
  add_test(NAME ${t} COMMAND ${t})
  set_tests_properties(${t} PROPERTIES ENVIRONMENT "${QUENLAY_TEST_ENV}")
endforeach()

# The base builds and links without Qt Widgets: a program that uses the store,
# the settings, the AI operations and the event model links against it alone.
add_executable(base_without_widgets ${CMAKE_CURRENT_SOURCE_DIR}/static_init/base_only.cpp)
target_link_libraries(base_without_widgets PRIVATE quenlay_base)
add_test(NAME base_without_widgets COMMAND base_without_widgets)
set_tests_properties(base_without_widgets PROPERTIES ENVIRONMENT "${QUENLAY_TEST_ENV}")
