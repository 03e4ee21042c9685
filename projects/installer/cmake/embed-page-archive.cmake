# Writes the C++ source that holds a page archive as the program's read-only data
# (GetPageArchive); the assembler includes the zip's bytes, so large archives build fast.
# -DARCHIVE=<zip> -DOUTPUT=<file.cpp>
file(WRITE "${OUTPUT}.tmp" "// Generated for ${ARCHIVE}; do not edit.
#include \"page-archive.h\"

extern \"C\" const std::uint8_t gw_page_archive_begin[];
extern \"C\" const std::uint8_t gw_page_archive_end[];
__asm__(\".section .rodata\\n\"
        \".balign 16\\n\"
        \".type gw_page_archive_begin, @object\\n\"
        \"gw_page_archive_begin:\\n\"
        \".incbin \\\"${ARCHIVE}\\\"\\n\"
        \"gw_page_archive_end:\\n\"
        \".previous\\n\");

std::span<const std::uint8_t> GetPageArchive() {
  return {gw_page_archive_begin, static_cast<std::size_t>(gw_page_archive_end - gw_page_archive_begin)};
}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
