# Pictures and layered images, their caches and stores: units of the control set's
# library `controls` and tests of its program `controls_tests`, included by
# controls/core/CMakeLists.txt after both are made. The built-in pictures of pictures/ are
# compiled in as one generated source.
set(images_dir ${CMAKE_CURRENT_LIST_DIR})
file(GLOB images_sources CONFIGURE_DEPENDS ${images_dir}/*.cpp)
file(GLOB_RECURSE images_pictures CONFIGURE_DEPENDS ${images_dir}/pictures/*.png)
set(images_pictures_source ${CMAKE_CURRENT_BINARY_DIR}/ZnImagePictures.cpp)
add_custom_command(OUTPUT ${images_pictures_source}
  COMMAND ${CMAKE_COMMAND} -DROOT=${images_dir}/pictures -DOUT=${images_pictures_source}
          -P ${images_dir}/pictures/EmbedPictures.cmake
  DEPENDS ${images_pictures} ${images_dir}/pictures/EmbedPictures.cmake
  COMMENT "Compiling in the built-in pictures")
target_sources(controls PRIVATE ${images_sources} ${images_pictures_source})
target_link_libraries(controls PUBLIC store_blobs ZLIB::ZLIB)

file(GLOB images_tests CONFIGURE_DEPENDS ${images_dir}/tests/*.cpp)
target_sources(controls_tests PRIVATE ${images_tests})
target_link_libraries(controls_tests PRIVATE store_blobs declarations)
# The tests read the log through the recording logging library.
add_dependencies(controls_tests znlogrec)
