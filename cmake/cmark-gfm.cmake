# cmark-gfm, built from the upstream source that scripts/install-deps puts in .deps/, as two
# static libraries behind one interface target `cmark_gfm`. Release 0.29.0.gfm.13 mends the
# quadratic paths of the older release that Debian 12 ships (wide tables, runs of brackets,
# long runs of links and emphasis).
set(CMARK_GFM_VERSION_MAJOR 0)
set(CMARK_GFM_VERSION_MINOR 29)
set(CMARK_GFM_VERSION_PATCH 0)
set(CMARK_GFM_VERSION_GFM 13)
set(CMARK_GFM_VERSION "${CMARK_GFM_VERSION_MAJOR}.${CMARK_GFM_VERSION_MINOR}.${CMARK_GFM_VERSION_PATCH}.gfm.${CMARK_GFM_VERSION_GFM}")
set(CMARK_GFM_SOURCE_DIR "${PROJECT_SOURCE_DIR}/.deps/cmark-gfm-${CMARK_GFM_VERSION}" CACHE PATH
    "Unpacked upstream source of cmark-gfm ${CMARK_GFM_VERSION}")
if(NOT EXISTS "${CMARK_GFM_SOURCE_DIR}/src/blocks.c" OR NOT EXISTS "${CMARK_GFM_SOURCE_DIR}/extensions/table.c")
  message(FATAL_ERROR "The source of cmark-gfm ${CMARK_GFM_VERSION} is not in ${CMARK_GFM_SOURCE_DIR}: "
                      "run scripts/install-deps, which fetches and checks it.")
endif()

# Consumers see only the public headers, copied beside the generated ones; the upstream
# source folders hold private headers (node.h, map.h, config.h...) with common names.
set(CMARK_GFM_GENERATED "${CMAKE_CURRENT_BINARY_DIR}/cmark-gfm/include")
set(CMARK_GFM_PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/cmark-gfm/private")
foreach(header src/cmark-gfm.h src/cmark-gfm-extension_api.h extensions/cmark-gfm-core-extensions.h)
  get_filename_component(name "${header}" NAME)
  configure_file("${CMARK_GFM_SOURCE_DIR}/${header}" "${CMARK_GFM_GENERATED}/${name}" COPYONLY)
endforeach()
include(CheckIncludeFile)
include(CheckCSourceCompiles)
check_include_file(stdbool.h HAVE_STDBOOL_H)
check_c_source_compiles("int main(void) { __builtin_expect(0, 0); return 0; }" HAVE___BUILTIN_EXPECT)
check_c_source_compiles("int f(void) __attribute__ (()); int main(void) { return 0; }" HAVE___ATTRIBUTE__)
configure_file("${CMARK_GFM_SOURCE_DIR}/src/config.h.in" "${CMARK_GFM_PRIVATE}/config.h")
set(PROJECT_VERSION_MAJOR ${CMARK_GFM_VERSION_MAJOR})
set(PROJECT_VERSION_MINOR ${CMARK_GFM_VERSION_MINOR})
set(PROJECT_VERSION_PATCH ${CMARK_GFM_VERSION_PATCH})
set(PROJECT_VERSION_GFM ${CMARK_GFM_VERSION_GFM})
configure_file("${CMARK_GFM_SOURCE_DIR}/src/cmark-gfm_version.h.in" "${CMARK_GFM_GENERATED}/cmark-gfm_version.h")
unset(PROJECT_VERSION_GFM)
set(PROJECT_VERSION_MAJOR ${tarnwick_VERSION_MAJOR})
set(PROJECT_VERSION_MINOR ${tarnwick_VERSION_MINOR})
set(PROJECT_VERSION_PATCH ${tarnwick_VERSION_PATCH})
# Static libraries export nothing: the export macros are empty.
file(WRITE "${CMARK_GFM_GENERATED}/cmark-gfm_export.h.new"
  "#ifndef CMARK_GFM_EXPORT_H\n#define CMARK_GFM_EXPORT_H\n"
  "#define CMARK_GFM_EXPORT\n#define CMARK_GFM_NO_EXPORT\n"
  "#define CMARK_GFM_DEPRECATED __attribute__((__deprecated__))\n"
  "#define CMARK_GFM_DEPRECATED_EXPORT CMARK_GFM_EXPORT CMARK_GFM_DEPRECATED\n"
  "#define CMARK_GFM_DEPRECATED_NO_EXPORT CMARK_GFM_NO_EXPORT CMARK_GFM_DEPRECATED\n#endif\n")
file(COPY_FILE "${CMARK_GFM_GENERATED}/cmark-gfm_export.h.new" "${CMARK_GFM_GENERATED}/cmark-gfm_export.h" ONLY_IF_DIFFERENT)

set(CMARK_GFM_CORE_SOURCES
  arena.c blocks.c buffer.c cmark.c cmark_ctype.c commonmark.c footnotes.c houdini_href_e.c
  houdini_html_e.c houdini_html_u.c html.c inlines.c iterator.c latex.c linked_list.c man.c
  map.c node.c plaintext.c plugin.c references.c registry.c render.c scanners.c
  syntax_extension.c utf8.c xml.c)
list(TRANSFORM CMARK_GFM_CORE_SOURCES PREPEND "${CMARK_GFM_SOURCE_DIR}/src/")
set(CMARK_GFM_EXTENSION_SOURCES
  autolink.c core-extensions.c ext_scanners.c strikethrough.c table.c tagfilter.c tasklist.c)
list(TRANSFORM CMARK_GFM_EXTENSION_SOURCES PREPEND "${CMARK_GFM_SOURCE_DIR}/extensions/")

add_library(cmark_gfm_core STATIC ${CMARK_GFM_CORE_SOURCES})
add_library(cmark_gfm_extensions STATIC ${CMARK_GFM_EXTENSION_SOURCES})
foreach(target cmark_gfm_core cmark_gfm_extensions)
  set_target_properties(${target} PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${target} PRIVATE "${CMARK_GFM_SOURCE_DIR}/src" "${CMARK_GFM_GENERATED}" "${CMARK_GFM_PRIVATE}")
  # Upstream code: its warnings are not ours to fix.
  target_compile_options(${target} PRIVATE -w)
endforeach()
target_include_directories(cmark_gfm_extensions PRIVATE "${CMARK_GFM_SOURCE_DIR}/extensions")
target_link_libraries(cmark_gfm_extensions PUBLIC cmark_gfm_core)

add_library(cmark_gfm INTERFACE)
target_include_directories(cmark_gfm SYSTEM INTERFACE "${CMARK_GFM_GENERATED}")
target_link_libraries(cmark_gfm INTERFACE cmark_gfm_extensions cmark_gfm_core)
