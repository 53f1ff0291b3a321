# One slow test per fuzz target: fuzz/run-fuzzer.sh builds it with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in <build>/fuzzing and runs it for about a minute on a copy of its
# seed corpus. Any finding fails the test. A sanitized build tree runs only unit tests.
if (NOT CORVANTA_SANITIZER)
    corvanta_require_program (CORVANTA_CLANG clang++ "clang and libclang-rt-14-dev")

    file (GLOB corvanta_fuzz_target_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*Fuzzer.cpp)

    foreach (source ${corvanta_fuzz_target_sources})
        get_filename_component (name ${source} NAME_WE)
        add_test (NAME fuzz.slow.${name}
                  COMMAND ${CMAKE_SOURCE_DIR}/fuzz/run-fuzzer.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/fuzzing ${name} 60)
        set_tests_properties (fuzz.slow.${name} PROPERTIES LABELS slow TIMEOUT 3600)
    endforeach()
endif()
