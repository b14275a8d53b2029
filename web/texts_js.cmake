# Writes the page's table of string-table indices (texts.js) from what the module is built from: every TXT_
# constant of text/texts.h, by its name without the prefix, each checked to have an entry in both language
# blocks of res/string_table.inc, so that the page cannot ask for a text by a number the program does not
# give it.
#
#   cmake -DSOURCE_DIR=... -DOUTPUT=.../texts.js -P texts_js.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/TextConstants.cmake)
vorlix_read_text_constants(${SOURCE_DIR})
file(READ ${SOURCE_DIR}/res/string_table.inc table)

set(js "// Written at build time by web/texts_js.cmake from text/texts.h: the string table's indices.\n")
string(APPEND js "\"use strict\";\n")
string(APPEND js "const VORLIX_TXT = Object.freeze({\n")
set(seen)
foreach(constant IN LISTS constants)
    string(REGEX REPLACE "^[ \t]TXT_([A-Z0-9_]+) = ([0-9]+)$" "\\1;\\2" pair "${constant}")
    list(GET pair 0 name)
    list(GET pair 1 index)
    if(name IN_LIST seen)
        message(FATAL_ERROR "texts.h: TXT_${name} twice")
    endif()
    list(APPEND seen ${name})
    foreach(base ${IDS_BASE_ZH} ${IDS_BASE_EN})
        math(EXPR id "${base} + ${index}")
        if(NOT table MATCHES "\nSTRING_ENTRY\\(${id}, ")
            message(FATAL_ERROR "string_table.inc: no entry ${id} for TXT_${name} (index ${index})")
        endif()
    endforeach()
    string(APPEND js "    ${name}: ${index},\n")
endforeach()
string(APPEND js "});\n")
# Written only when it changes, so that the page's files are not copied again for nothing.
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${js}" @ONLY)
