# Embeds the page-side script templates into the program.
#
# Included from a CMakeLists.txt, it defines corvane_embed_scripts(). Run with `cmake -P`, it does
# the generation itself: for every `name.js` it writes a `std::string_view` constant
# `corvane::scripts::name_js` into a C++ source, and the matching declarations into a header.
# The bytes are written as hexadecimal escapes, so a script may hold any character at all (no
# raw-string delimiter can collide with it) and its size has no limit of its own.

if(CMAKE_SCRIPT_MODE_FILE)
    cmake_minimum_required(VERSION 3.25)
    # Generation mode: EMBED_SOURCE_DIR, EMBED_SCRIPTS ("|"-separated file names),
    # EMBED_OUTPUT_SOURCE and EMBED_OUTPUT_HEADER are given with -D.
    string(REPLACE "|" ";" scripts "${EMBED_SCRIPTS}")

    set(declarations "")
    set(definitions "")
    string(REPEAT "[0-9a-f]" 64 line_pattern)
    foreach(file IN LISTS scripts)
        string(REGEX REPLACE "[^A-Za-z0-9_]" "_" name "${file}")
        file(READ "${EMBED_SOURCE_DIR}/${file}" hex HEX)
        string(LENGTH "${hex}" hex_length)
        math(EXPR size "${hex_length} / 2")
        # 32 bytes per source line, each byte as \xNN.
        string(REGEX REPLACE "(${line_pattern})" "\\1\n" hex "${hex}")
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
        string(REPLACE "\n" "\"\n    \"" escaped "${escaped}")
        string(APPEND declarations "extern const std::string_view ${name};\n")
        string(APPEND definitions "// ${file}\nconstexpr std::string_view ${name} {\n    \"${escaped}\",\n    ${size}\n};\n\n")
    endforeach()

    set(banner "// Generated from scripts/*.js by cmake/embed_scripts.cmake: do not edit.")
    set(header "${banner}\n#pragma once\n\n#include <string_view>\n\nnamespace corvane::scripts {\n\n${declarations}\n}\n")
    set(source "${banner}\n#include \"scripts/embedded.hpp\"\n\nnamespace corvane::scripts {\n\n${definitions}}\n")

    # Unchanged outputs keep their time stamps, so editing one script rebuilds one source file.
    function(write_if_changed path content)
        set(old "")
        if(EXISTS "${path}")
            file(READ "${path}" old)
        endif()
        if(NOT old STREQUAL content)
            file(WRITE "${path}" "${content}")
        endif()
    endfunction()
    write_if_changed("${EMBED_OUTPUT_HEADER}" "${header}")
    write_if_changed("${EMBED_OUTPUT_SOURCE}" "${source}")
    return()
endif()

set(CORVANE_EMBED_SCRIPTS_MODULE "${CMAKE_CURRENT_LIST_FILE}")

# corvane_embed_scripts(<target> <file.js>...)
# Adds the generated source to <target> and makes "scripts/embedded.hpp" includable by it and by
# everything that links it. The generation re-runs whenever a listed script changes.
function(corvane_embed_scripts target)
    set(scripts ${ARGN})
    set(include_dir "${CMAKE_CURRENT_BINARY_DIR}/embedded")
    set(output_header "${include_dir}/scripts/embedded.hpp")
    set(output_source "${CMAKE_CURRENT_BINARY_DIR}/embedded_scripts.cpp")

    set(inputs "")
    foreach(file IN LISTS scripts)
        list(APPEND inputs "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
    endforeach()
    string(REPLACE ";" "|" joined "${scripts}")

    add_custom_command(
        OUTPUT "${output_source}" "${output_header}"
        COMMAND "${CMAKE_COMMAND}"
            "-DEMBED_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}"
            "-DEMBED_SCRIPTS=${joined}"
            "-DEMBED_OUTPUT_SOURCE=${output_source}"
            "-DEMBED_OUTPUT_HEADER=${output_header}"
            -P "${CORVANE_EMBED_SCRIPTS_MODULE}"
        DEPENDS ${inputs} "${CORVANE_EMBED_SCRIPTS_MODULE}"
        COMMENT "Embedding page-side scripts"
        VERBATIM)

    # The rule of a custom command only reaches targets of this directory, and the framework
    # library is defined elsewhere: a utility target carries the rule and orders the build.
    add_custom_target(${target}_embedded_scripts DEPENDS "${output_source}" "${output_header}")
    add_dependencies(${target} ${target}_embedded_scripts)
    target_sources(${target} PRIVATE "${output_source}")
    target_include_directories(${target} PUBLIC "$<BUILD_INTERFACE:${include_dir}>")
endfunction()
