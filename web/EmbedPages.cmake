# Writes OUTPUT, a C++ source that builds the files in FILES into the program: one entry of
# PageFiles (web/PageFiles.h) per file, named by its file name, holding its bytes exactly.
#   cmake -DOUTPUT=EmbeddedPages.cpp "-DFILES=a.html;b.css" -P EmbedPages.cmake
set(entries "")
foreach(file IN LISTS FILES)
  get_filename_component(name "${file}" NAME)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  # Every byte an escape, so that no byte can lengthen an escape or end the literal; 32 a line.
  set(literal "\"\"")
  if(digits GREATER 0)
    set(literal "")
    math(EXPR last "${digits} - 1")
    foreach(at RANGE 0 ${last} 64)
      string(SUBSTRING "${hex}" ${at} 64 chunk)
      string(REGEX REPLACE "(..)" "\\\\x\\1" chunk "${chunk}")
      string(APPEND literal "\n      \"${chunk}\"")
    endforeach()
  endif()
  string(APPEND entries "    {\"${name}\", {${literal},\n      ${size}}},\n")
endforeach()
file(WRITE "${OUTPUT}" "// Made by web/EmbedPages.cmake from web/pages/: change the pages, not this file.
#include \"web/PageFiles.h\"

namespace {

constexpr TPageFile Files[] = {
${entries}};

} // namespace

const std::span<const TPageFile> PageFiles{Files};
")
