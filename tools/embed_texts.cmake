# Writes a C++ source that carries text files as byte arrays, for builds whose code must hold
# files of the project (the Unity package's scripts): one copy of each file, in the project.
# Usage: cmake -DOUT=file.cpp -DBASE=dir -DFILES="a|b" -DFUNCTION=name -P embed_texts.cmake
# The function returns a file's text by its path relative to BASE, or an empty view.
string(REPLACE "|" ";" FILES "${FILES}")
set(body "")
set(table "")
set(index 0)
foreach(rel IN LISTS FILES)
  file(READ "${BASE}/${rel}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char text${index}[] = {${bytes}0};\n")
  string(APPEND table "  if (path == \"${rel}\") return {reinterpret_cast<const char*>(text${index}), ${size}};\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated from the project's files by tools/embed_texts.cmake; do not edit.\n#include <string_view>\n\nnamespace {\n${body}}  // namespace\n\nnamespace takeforge {\n\nstd::string_view ${FUNCTION}(std::string_view path) {\n${table}  return {};\n}\n\n}  // namespace takeforge\n")
# Rewritten only when it changed, so that an unchanged file does not rebuild what includes it.
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
