# A hand-run wrapper of the fake Messages API (not a test).
add_executable(fake_messages_server ${CMAKE_CURRENT_SOURCE_DIR}/tools/fake_messages_server.cpp)
target_link_libraries(fake_messages_server PRIVATE quenlay_fakes)
