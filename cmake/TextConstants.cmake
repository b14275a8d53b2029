# The string table's indices as text/texts.h defines them, for the scripts that write what the tests and the
# page match (tests/win32/dialog_names.cmake, web/texts_js.cmake): IDS_BASE_ZH and IDS_BASE_EN, and
# `constants`, every "TXT_NAME = INDEX" of the header.
#
#   include(.../cmake/TextConstants.cmake)
#   vorlix_read_text_constants(SOURCE_DIR)
function(vorlix_read_text_constants source_dir)
    file(READ ${source_dir}/text/texts.h texts_h)
    foreach(constant IDS_BASE_ZH IDS_BASE_EN)
        if(NOT texts_h MATCHES "[ \t]${constant} = ([0-9]+)[,;]")
            message(FATAL_ERROR "texts.h: no value for ${constant}")
        endif()
        set(${constant} ${CMAKE_MATCH_1} PARENT_SCOPE)
    endforeach()
    string(REGEX MATCHALL "[ \t]TXT_[A-Z0-9_]+ = [0-9]+" found "${texts_h}")
    if(NOT found)
        message(FATAL_ERROR "texts.h: no TXT_ constants")
    endif()
    set(constants "${found}" PARENT_SCOPE)
endfunction()
