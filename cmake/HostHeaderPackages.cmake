# Header-only libraries for the cross build, taken from the build machine's Debian packages.
#
# The packages' own config files point their targets at /usr/include, which must not reach the cross compiler
# (the glibc headers there would shadow mingw-w64's). Each library's own header folder is linked into a folder
# of the build tree that holds nothing else, and a small config file in the build tree makes find_package()
# find a target over that folder.
set(_host_headers ${CMAKE_BINARY_DIR}/host-headers)
set(_host_packages ${CMAKE_BINARY_DIR}/host-packages)

function(vorlix_host_header_package package target header_dir)
    if(NOT IS_DIRECTORY /usr/include/${header_dir})
        message(FATAL_ERROR "/usr/include/${header_dir} is missing: install the Debian package that ships ${package}")
    endif()
    file(MAKE_DIRECTORY ${_host_headers})
    file(CREATE_LINK /usr/include/${header_dir} ${_host_headers}/${header_dir} SYMBOLIC)
    set(_dir ${_host_packages}/${package})
    file(WRITE ${_dir}/${package}Config.cmake
        "if(NOT TARGET ${target})\n"
        "    add_library(${target} INTERFACE IMPORTED)\n"
        "    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \"${_host_headers}\")\n"
        "endif()\n")
    set(${package}_DIR ${_dir} CACHE PATH "Config of the host's ${package} headers" FORCE)
endfunction()

vorlix_host_header_package(nlohmann_json nlohmann_json::nlohmann_json nlohmann)
vorlix_host_header_package(CLI11 CLI11::CLI11 CLI)
