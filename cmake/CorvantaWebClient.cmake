# The control page's served files, made from src/web/client as src/web/client/served-files.json
# lists them (URL path, source, content type). A source that is a script or a style sheet is an
# entry that Debian's esbuild bundles with everything it imports into one readable file (an
# immediately invoked function for a script); any other source is served as it is. Everything
# served lands in <build>/web-client under the source's file name, which also gives its resource
# name in the embedded-file table.
#
# Defines:
#   corvanta_web_client_output_dir   the folder of the served files
#   corvanta_web_client_outputs      the served files, each once
#   corvanta_web_client_routes       <generated>/WebClientRoutes.h, the static route's table
# and the target corvanta_web_client that makes them. esbuild runs on the build machine, in a
# cross-build too; a missing import or a syntax error fails the build.

set (corvanta_web_client_source_dir ${CMAKE_SOURCE_DIR}/src/web/client)
set (corvanta_web_client_output_dir ${CMAKE_BINARY_DIR}/web-client)
set (corvanta_web_client_list ${corvanta_web_client_source_dir}/served-files.json)
set (corvanta_web_client_routes ${corvanta_generated_dir}/WebClientRoutes.h)

find_program (CORVANTA_ESBUILD esbuild NO_CMAKE_FIND_ROOT_PATH)
if (NOT CORVANTA_ESBUILD)
    message (FATAL_ERROR "esbuild is missing: install it (scripts/install-dependencies.sh)")
endif()

# Every module of the page, in every folder: a change to any of them makes the bundles again.
file (GLOB_RECURSE corvanta_web_client_modules CONFIGURE_DEPENDS
      ${corvanta_web_client_source_dir}/*.js
      ${corvanta_web_client_source_dir}/*.css
      ${corvanta_web_client_source_dir}/package.json)

set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${corvanta_web_client_list})
file (READ ${corvanta_web_client_list} corvanta_web_client_json)
string (JSON corvanta_web_client_count LENGTH "${corvanta_web_client_json}" files)
math (EXPR corvanta_web_client_last "${corvanta_web_client_count} - 1")

set (corvanta_web_client_outputs "")
set (corvanta_web_client_route_rows "")

foreach (index RANGE ${corvanta_web_client_last})
    string (JSON url_path GET "${corvanta_web_client_json}" files ${index} path)
    string (JSON source GET "${corvanta_web_client_json}" files ${index} source)
    string (JSON content_type GET "${corvanta_web_client_json}" files ${index} type)

    get_filename_component (file_name ${source} NAME)
    string (REPLACE "." "_" resource_name ${file_name})
    string (REPLACE "-" "" resource_name ${resource_name})
    string (APPEND corvanta_web_client_route_rows "    { \"${url_path}\", \"${resource_name}\", \"${content_type}\" },\n")

    set (output ${corvanta_web_client_output_dir}/${file_name})

    if (output IN_LIST corvanta_web_client_outputs)
        continue()
    endif()

    get_filename_component (extension ${source} LAST_EXT)

    if (extension STREQUAL ".js" OR extension STREQUAL ".css")
        if (extension STREQUAL ".js")
            set (format --format=iife)
        else()
            set (format "")
        endif()

        # Run from the client folder, so that the bundle names its modules by their place there.
        add_custom_command (OUTPUT ${output}
                            COMMAND ${CORVANTA_ESBUILD} ${source} --bundle ${format} --charset=utf8 --log-level=warning
                                    --outfile=${output}
                            WORKING_DIRECTORY ${corvanta_web_client_source_dir}
                            DEPENDS ${corvanta_web_client_modules} ${corvanta_web_client_list}
                            COMMENT "Bundling the page's ${file_name}"
                            VERBATIM)
    else()
        add_custom_command (OUTPUT ${output}
                            COMMAND ${CMAKE_COMMAND} -E copy ${corvanta_web_client_source_dir}/${source} ${output}
                            DEPENDS ${corvanta_web_client_source_dir}/${source}
                            VERBATIM)
    endif()

    list (APPEND corvanta_web_client_outputs ${output})
endforeach()

add_custom_target (corvanta_web_client ALL DEPENDS ${corvanta_web_client_outputs})

file (CONFIGURE OUTPUT ${corvanta_web_client_routes} @ONLY CONTENT
"// Generated from src/web/client/served-files.json by cmake/CorvantaWebClient.cmake; do not edit.
#pragma once

namespace corvanta::web::WebClientRoutes
{
struct Route
{
    const char* path;
    const char* resourceName;
    const char* contentType;
};

inline constexpr Route routes[] = {
@corvanta_web_client_route_rows@};
} // namespace corvanta::web::WebClientRoutes
")
