# Compiles the theme files of data/themes into the library, so nothing is read from disk at
# run time. Included from glyphite-core/CMakeLists.txt after the library target exists.
file(GLOB GLYPHITE_THEME_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/themes/*.json)
list(SORT GLYPHITE_THEME_FILES)
set(GLYPHITE_THEME_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/generated/theme_data.cpp)
add_custom_command(
  OUTPUT ${GLYPHITE_THEME_SOURCE}
  COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${GLYPHITE_THEME_SOURCE}" "-DINPUTS=${GLYPHITE_THEME_FILES}"
          -P ${CMAKE_CURRENT_SOURCE_DIR}/src/theme/embed_themes.cmake
  DEPENDS ${GLYPHITE_THEME_FILES} ${CMAKE_CURRENT_SOURCE_DIR}/src/theme/embed_themes.cmake
  COMMENT "Embedding highlight themes"
  VERBATIM)
target_sources(glyphite-core PRIVATE ${GLYPHITE_THEME_SOURCE})
