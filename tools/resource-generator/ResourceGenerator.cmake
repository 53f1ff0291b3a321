# A generator of a committed resource file. It is not run by the build: its output is
# committed, and the tests of checkingTests run it to check that the committed file is still
# its output, so they are built after it.
function (corvanta_add_resource_generator target source checkingTests)
    add_executable (${target} ${source})

    target_include_directories (${target} PRIVATE ${CMAKE_SOURCE_DIR}/tools/resource-generator)

    target_compile_definitions (${target} PRIVATE
        JUCE_USE_CURL=0
        JUCE_DISABLE_JUCE_VERSION_PRINTING=1
        JUCE_STANDALONE_APPLICATION=1)

    target_link_libraries (${target} PRIVATE
        juce::juce_core
        juce::juce_recommended_config_flags)

    set_target_properties (${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

    if (TARGET ${checkingTests})
        add_dependencies (${checkingTests} ${target})
    endif()
endfunction()
