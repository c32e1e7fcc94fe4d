# Buttons, labels, edits, the caption editor, the other form controls, the forms, the
# form manager and the stored forms: units of the control set's library `controls` and
# tests of its program `controls_tests`, included by controls/core/CMakeLists.txt after
# both are made.
set(forms_dir ${CMAKE_CURRENT_LIST_DIR})
file(GLOB forms_sources CONFIGURE_DEPENDS ${forms_dir}/*.cpp)
target_sources(controls PRIVATE ${forms_sources})

file(GLOB forms_tests CONFIGURE_DEPENDS ${forms_dir}/tests/*.cpp)
target_sources(controls_tests PRIVATE ${forms_tests})
