# Finds a program that the tests need and stops the configuration when it is missing, naming
# the Debian package that brings it: a test that needs a missing tool must never be left out
# of the run without anyone noticing. scripts/install-dependencies.sh installs them all.
#
# corvanta_require_program (<variable> <program> <package> [find_program options...])
function (corvanta_require_program variable program package)
    find_program (${variable} ${program} ${ARGN})

    if (NOT ${variable})
        message (FATAL_ERROR "${program} is missing, and the tests need it: install ${package} "
                             "(scripts/install-dependencies.sh installs everything the tests use).")
    endif()
endfunction()
