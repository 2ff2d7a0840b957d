# Writes the bytes of INPUT as a C++ array, dosfx_install_exe_begin, with
# dosfx_install_exe_end just behind it, into OUTPUT:
#   cmake -DINPUT=INSTALL.EXE -DOUTPUT=install_exe_bytes.h -P embed_bytes.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.new
  "// Generated from ${INPUT} by web/embed_bytes.cmake.\n"
  "#include <cstdint>\n"
  "static const uint8_t dosfx_install_exe_begin[${size}] = {\n${bytes}\n};\n"
  "static const uint8_t* const dosfx_install_exe_end = dosfx_install_exe_begin + ${size};\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
