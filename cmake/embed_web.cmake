# Compiles every file under web/ into the binary. The bytes go in through the
# assembler's .incbin, so even large data files cost no compile time; a C++
# table maps each path relative to web/ to its bytes.
function(skryer_embed_web web_dir out_dir out_var)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${web_dir}/*")
  list(FILTER files EXCLUDE REGEX "/(node_modules|\\.[^/]*)/")
  list(FILTER files EXCLUDE REGEX "/\\.[^/]*$")
  list(FILTER files EXCLUDE REGEX "\\.svg$")
  # Icons and portraits downloaded into the source tree while it serves as
  # the developer folder are not part of the program; only the six drawn
  # UI icons are.
  list(FILTER files EXCLUDE REGEX "/data/heroicons/")
  list(FILTER files EXCLUDE REGEX "/data/icons/(.*/)?[^/]*$")
  foreach(icon aghs_scepter aghs_scepter_on aghs_shard aghs_shard_on skull glyph)
    list(APPEND files "${web_dir}/data/icons/${icon}.png")
  endforeach()
  list(SORT files)
  set(asm ".section .rodata\n")
  set(decls "")
  set(rows "")
  set(i 0)
  foreach(f IN LISTS files)
    file(RELATIVE_PATH rel "${web_dir}" "${f}")
    string(APPEND asm ".balign 16\n.globl skryer_web_${i}\nskryer_web_${i}:\n.incbin \"${f}\"\n.globl skryer_web_${i}_end\nskryer_web_${i}_end:\n.byte 0\n")
    string(APPEND decls "extern const char skryer_web_${i}[];\nextern const char skryer_web_${i}_end[];\n")
    string(APPEND rows "  {\"${rel}\", skryer_web_${i}, skryer_web_${i}_end},\n")
    math(EXPR i "${i} + 1")
  endforeach()
  string(APPEND asm ".section .note.GNU-stack,\"\",@progbits\n")
  file(CONFIGURE OUTPUT "${out_dir}/embedded_web.S" CONTENT "${asm}")
  file(CONFIGURE OUTPUT "${out_dir}/embedded_web_table.cc" CONTENT
"// Generated from web/ by cmake/embed_web.cmake.
#include <cstddef>
#include <string_view>
extern \"C\" {
${decls}}
namespace skryer::embedded_detail {
struct Row { const char* path; const char* begin; const char* end; };
extern const Row kRows[] = {
${rows}  {nullptr, nullptr, nullptr},
};
}  // namespace skryer::embedded_detail
")
  set_source_files_properties("${out_dir}/embedded_web.S" PROPERTIES OBJECT_DEPENDS "${files}")
  set(${out_var} "${out_dir}/embedded_web.S;${out_dir}/embedded_web_table.cc" PARENT_SCOPE)
endfunction()
