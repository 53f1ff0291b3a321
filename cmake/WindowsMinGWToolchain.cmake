# Cross-builds the Windows program (64-bit) with Debian's MinGW-w64 compilers, the POSIX
# thread flavour (std::thread and std::mutex need it). Every program is linked statically,
# so no MinGW runtime DLL has to travel beside it.
#
# CORVANTA_WINDOWS_PREFIX may name a folder that holds further libraries built for Windows
# (include/ and lib/); it is searched before the compiler's own folder.

set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (corvanta_mingw_triple x86_64-w64-mingw32)

set (CMAKE_C_COMPILER ${corvanta_mingw_triple}-gcc-posix)
set (CMAKE_CXX_COMPILER ${corvanta_mingw_triple}-g++-posix)
set (CMAKE_RC_COMPILER ${corvanta_mingw_triple}-windres)
set (CMAKE_AR ${corvanta_mingw_triple}-gcc-ar-posix CACHE FILEPATH "Archiver")
set (CMAKE_RANLIB ${corvanta_mingw_triple}-gcc-ranlib-posix CACHE FILEPATH "Archive indexer")

# Passed on to try_compile projects, which read the toolchain file again.
list (APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CORVANTA_WINDOWS_PREFIX)

set (CMAKE_FIND_ROOT_PATH /usr/${corvanta_mingw_triple})

if (CORVANTA_WINDOWS_PREFIX)
    list (PREPEND CMAKE_FIND_ROOT_PATH ${CORVANTA_WINDOWS_PREFIX})
endif()

# Programs (esbuild, which bundles the page) run on the build machine; headers and libraries come
# only from the Windows folders.
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Static C and C++ runtimes and a static winpthread: the program needs only Windows' own DLLs.
set (CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set (CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

