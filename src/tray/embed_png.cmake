# cmake -DOUT=<file.cpp> -DNAME=<symbol> -DFILE=<image.png> -P embed_png.cmake
# Writes the file as `const unsigned char <NAME>[]` plus `<NAME>_size` in namespace tray.
file(READ "${FILE}" _hex HEX)
string(LENGTH "${_hex}" _len)
math(EXPR _size "${_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
file(WRITE "${OUT}"
  "// Generated from ${FILE}; do not edit.\n#include <cstddef>\n\nnamespace tray {\n"
  "extern const unsigned char ${NAME}[] = {${_bytes}};\n"
  "extern const std::size_t ${NAME}_size = ${_size};\n"
  "}  // namespace tray\n")
