# The text container and the other widgets: units of the control set's library
# `controls` and tests of its program `controls_tests`, included by
# controls/core/CMakeLists.txt after both are made.
set(widgets_dir ${CMAKE_CURRENT_LIST_DIR})
file(GLOB widgets_sources CONFIGURE_DEPENDS ${widgets_dir}/*.cpp)
target_sources(controls PRIVATE ${widgets_sources})
# Value templates of the engine's atom values.
target_link_libraries(controls PRIVATE engine_values)

file(GLOB widgets_tests CONFIGURE_DEPENDS ${widgets_dir}/tests/*.cpp)
target_sources(controls_tests PRIVATE ${widgets_tests})
target_link_libraries(controls_tests PRIVATE engine_values)
