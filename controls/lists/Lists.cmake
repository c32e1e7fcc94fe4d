# Actions, action lists and action groups, and the other list controls: units of the
# control set's library `controls` and tests of its program `controls_tests`, included
# by controls/core/CMakeLists.txt after both are made.
set(lists_dir ${CMAKE_CURRENT_LIST_DIR})
file(GLOB lists_sources CONFIGURE_DEPENDS ${lists_dir}/*.cpp)
target_sources(controls PRIVATE ${lists_sources})
# The deferred calls of the application's signals.
target_link_libraries(controls PRIVATE session_transport)

file(GLOB lists_tests CONFIGURE_DEPENDS ${lists_dir}/tests/*.cpp)
target_sources(controls_tests PRIVATE ${lists_tests})
