# Cross-compiling for 64-bit Windows with Debian's mingw-w64 compilers:
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The libraries come from the sysroot that scripts/windows-deps.sh builds
# (build/windows-sysroot, or VYK_WINDOWS_SYSROOT given as a cache or
# environment variable).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The posix thread model, named explicitly: the win32 one has no std::thread or
# std::mutex in GCC 12, and installing the compilers flips the unsuffixed
# names to whichever alternative came last.
set(_vyk_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_vyk_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_vyk_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_vyk_triple}-windres)

if(NOT VYK_WINDOWS_SYSROOT)
  if(DEFINED ENV{VYK_WINDOWS_SYSROOT})
    set(VYK_WINDOWS_SYSROOT "$ENV{VYK_WINDOWS_SYSROOT}")
  else()
    get_filename_component(VYK_WINDOWS_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build/windows-sysroot" ABSOLUTE)
  endif()
endif()
set(VYK_WINDOWS_SYSROOT "${VYK_WINDOWS_SYSROOT}" CACHE PATH "Sysroot with the Windows builds of the libraries")
# try_compile projects read this file again and need the same sysroot.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VYK_WINDOWS_SYSROOT)

# Libraries, headers and CMake packages only from the sysroot and the
# compiler's own runtime; programs (pkg-config, npm, ...) from the host.
set(CMAKE_FIND_ROOT_PATH "${VYK_WINDOWS_SYSROOT}" /usr/${_vyk_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees the sysroot's modules only, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${VYK_WINDOWS_SYSROOT}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Windows 10 and later.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
# The C and C++ runtimes and winpthreads linked in, so an executable runs
# without the compiler's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
