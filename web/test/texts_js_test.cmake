# The page's table of text indices (web/texts_js.cmake) against small source trees: every constant by its
# name without the prefix, and the build stopped when an index has no entry in one of the language blocks.
#
#   cmake -DGENERATOR=.../texts_js.cmake -DWORK=... -P texts_js_test.cmake
cmake_minimum_required(VERSION 3.25)

# tree NAME TABLE...: a source tree with two texts in texts.h and TABLE (joined) as the string table.
function(tree name)
    string(JOIN "" table ${ARGN})
    file(WRITE ${WORK}/${name}/text/texts.h "enum TextIndex : unsigned {\n    TXT_TITLE = 6,\n"
        "    TXT_WEB_RATE = 47,  // %1: the rate\n};\ninline constexpr unsigned IDS_BASE_ZH = 129;\n"
        "inline constexpr unsigned IDS_BASE_EN = 238;\n")
    file(WRITE ${WORK}/${name}/res/string_table.inc "// the table\n${table}")
endfunction()
function(generate name result_var output_var)
    execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK}/${name} -DOUTPUT=${WORK}/${name}/texts.js
        -P ${GENERATOR} RESULT_VARIABLE result ERROR_VARIABLE error)
    set(${result_var} ${result} PARENT_SCOPE)
    set(${output_var} "${error}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
tree(whole "STRING_ENTRY(135, \"标题\")\nSTRING_ENTRY(176, \"%1 KB/s\")\nSTRING_ENTRY(244, \"Title\")\n"
    "STRING_ENTRY(285, \"%1 KB/s\")\n")
generate(whole result error)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "a whole table was refused: ${error}")
endif()
file(READ ${WORK}/whole/texts.js js)
foreach(expected "TITLE: 6," "WEB_RATE: 47,")
    string(FIND "${js}" "${expected}" at)
    if(at LESS 0)
        message(FATAL_ERROR "texts.js has no \"${expected}\":\n${js}")
    endif()
endforeach()

# The English entry of TXT_WEB_RATE (238 + 47) missing.
tree(missing "STRING_ENTRY(135, \"标题\")\nSTRING_ENTRY(176, \"%1 KB/s\")\nSTRING_ENTRY(244, \"Title\")\n")
generate(missing result error)
if(result EQUAL 0 OR NOT error MATCHES "no entry 285 for TXT_WEB_RATE")
    message(FATAL_ERROR "a missing entry was not told (exit ${result}): ${error}")
endif()
