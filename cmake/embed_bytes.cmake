# cmake -DFILE=<in> -DOUT=<file.cpp> -DNAMESPACE=<ns> -DNAME=<symbol> -DSIZE=<bytes> -P embed_bytes.cmake
# Writes the file's bytes as `extern const unsigned char <NAME>[<SIZE>]` in
# namespace <NAMESPACE>; a file of any other size fails the build.
file(READ "${FILE}" _hex HEX)
string(LENGTH "${_hex}" _len)
math(EXPR _size "${_len} / 2")
if(NOT _size EQUAL SIZE)
  message(FATAL_ERROR "${FILE}: ${_size} bytes, expected ${SIZE}")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
file(WRITE "${OUT}"
  "// Generated from ${FILE}; do not edit.\n\nnamespace ${NAMESPACE} {\n"
  "extern const unsigned char ${NAME}[${SIZE}] = {${_bytes}};\n"
  "}  // namespace ${NAMESPACE}\n")
