# Writes the bytes of a compiled catalogue (INPUT) as a C++ array (OUTPUT).
file(READ ${INPUT} _hex HEX)
string(LENGTH "${_hex}" _length)
math(EXPR _bytes "${_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _array "${_hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" _array "${_array}")
file(WRITE ${OUTPUT}.tmp
    "// Made from po/en.po at build time; do not edit.\n"
    "#include <cstddef>\n"
    "extern const unsigned char g_englishMo[];\n"
    "extern const size_t g_nEnglishMo;\n"
    "alignas(4) const unsigned char g_englishMo[] = {\n${_array}0};\n"
    "const size_t g_nEnglishMo = ${_bytes};\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
