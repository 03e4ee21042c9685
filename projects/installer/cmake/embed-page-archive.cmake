# Writes the C++ source that holds a page archive as the program's data (GetPageArchive).
# -DARCHIVE=<zip> -DOUTPUT=<file.cpp>
file(READ "${ARCHIVE}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${ARCHIVE}; do not edit.\n#include \"page-archive.h\"\n\nnamespace {\nconst std::uint8_t kPageArchive[] = {${bytes}};\n}\n\nstd::span<const std::uint8_t> GetPageArchive() { return kPageArchive; }\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
