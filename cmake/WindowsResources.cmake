# The version resource of a Windows executable, from the one version in project(VERSION). With MANIFEST the
# application manifest goes in too (the dialog programs get theirs from update_dialog.rc; an executable holds
# one).
#
#   vorlix_windows_version(TARGET DESCRIPTION "..." [MANIFEST])
function(vorlix_windows_version target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "MANIFEST" "DESCRIPTION" "")
    set(VORLIX_RC_DESCRIPTION "${arg_DESCRIPTION}")
    set(VORLIX_RC_INTERNAL_NAME "${target}")
    set(VORLIX_RC_FILE_NAME "${target}.exe")
    set(VORLIX_RC_MANIFEST "")
    if(arg_MANIFEST)
        set(VORLIX_RC_MANIFEST
            "CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"${PROJECT_SOURCE_DIR}/app/win32/vorlix-update.manifest\"")
    endif()
    set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc")
    configure_file(${PROJECT_SOURCE_DIR}/res/version.rc.in "${rc}" @ONLY)
    target_sources(${target} PRIVATE "${rc}")
    target_include_directories(${target} PRIVATE $<$<COMPILE_LANGUAGE:RC>:${PROJECT_BINARY_DIR}/generated>)
endfunction()
