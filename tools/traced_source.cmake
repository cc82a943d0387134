# Writes OUTPUT, which tools/traced.cpp includes: the bytes of SOURCE, the
# 1.cpp that the traced copy is compiled from, its path and the folder of the
# build BUILD, as C++ literals, for explore to tell whether the file it would
# draw beside the walk is still the one it traced. The build runs this before
# each compile of the copy, whenever SOURCE has changed, so the bytes are
# those the compiler reads next.
#   cmake -DSOURCE=1.cpp -DBUILD=build -DOUTPUT=traced_source.inc -P tools/traced_source.cmake

# Bytes, given as their hex digits, as a string literal: one hex escape a
# piece, so that no escape runs on into the next byte.
function(literal_of_hex hex result)
  string(REGEX REPLACE "(..)" "\"\\\\x\\1\"" pieces "${hex}")
  set(${result} "\"\"${pieces}" PARENT_SCOPE)
endfunction()

function(literal_of text result)
  string(HEX "${text}" hex)
  literal_of_hex("${hex}" literal)
  set(${result} "${literal}" PARENT_SCOPE)
endfunction()

file(READ "${SOURCE}" source_hex HEX)
literal_of_hex("${source_hex}" bytes)
literal_of("${SOURCE}" path)
literal_of("${BUILD}" build)
file(WRITE "${OUTPUT}" "// Made by tools/traced_source.cmake.
constexpr char traced_source_bytes[] = ${bytes};
constexpr Source traced_source = {.path = ${path},
                                  .bytes = {traced_source_bytes, sizeof traced_source_bytes - 1},
                                  .build = ${build}};
")
