# Runs groff on the manual's source; the PDF replaces the old one only once it is complete.
# The version goes in as the string CorvantaVersion, which the manual shows under its title.
# Usage: cmake -DGROFF=<groff> -DSOURCE=<file.ms> -DVERSION=<version> -DOUTPUT=<file.pdf> -P TypesetManual.cmake
get_filename_component (output_dir "${OUTPUT}" DIRECTORY)
file (MAKE_DIRECTORY "${output_dir}")

execute_process (COMMAND "${GROFF}" -ms -Tpdf -dpaper=a4 -P-pa4 "-dCorvantaVersion=${VERSION}" "${SOURCE}"
                 OUTPUT_FILE "${OUTPUT}.part"
                 ERROR_VARIABLE warnings
                 RESULT_VARIABLE result)

if (NOT result EQUAL 0)
    file (REMOVE "${OUTPUT}.part")
    message (FATAL_ERROR "groff could not typeset ${SOURCE}: ${warnings}")
endif()

if (warnings)
    message (WARNING "groff: ${warnings}")
endif()

file (RENAME "${OUTPUT}.part" "${OUTPUT}")
