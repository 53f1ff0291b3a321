# Asks the test build's program check for a program that no machine has; the test that runs
# this script passes when the configuration would stop with the name of its package.
include (${HELPER})
corvanta_require_program (CORVANTA_NO_SUCH_TOOL corvanta-no-such-tool corvanta-tool-package)
message ("The configuration went on without the missing program.")
