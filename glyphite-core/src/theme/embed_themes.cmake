# cmake -DOUTPUT=file.cpp -DINPUTS="a.json;b.json" -P embed_themes.cmake
# Writes a C++ source holding each input's bytes and its file name.
set(body "")
set(table "")
set(index 0)
foreach(input IN LISTS INPUTS)
  get_filename_component(name ${input} NAME)
  file(READ ${input} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n    " bytes "${bytes}")
  string(APPEND body "constexpr char kFile${index}[] = {\n    ${bytes}};\n")
  string(APPEND table "    {\"${name}\", std::string_view(kFile${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp
  "// Generated from glyphite-core/data/themes; do not edit.\n"
  "#include \"theme/theme_data.hpp\"\n\n"
  "namespace glyphite::theme_data {\nnamespace {\n\n"
  "${body}\n"
  "constexpr EmbeddedFile kFiles[] = {\n${table}};\n\n"
  "}  // namespace\n\n"
  "std::span<const EmbeddedFile> embedded_theme_files() { return kFiles; }\n\n"
  "}  // namespace glyphite::theme_data\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
