# Cross-building for 64-bit Windows with Debian's MinGW-w64 (posix threads, so std::thread and
# std::jthread work). LOCKGATE_WINDOWS_DEPS names the prefix scripts/windows-deps.sh built the
# libraries into.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(LOCKGATE_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${LOCKGATE_WINDOWS_DEPS})
  set(ENV{PKG_CONFIG_LIBDIR} ${LOCKGATE_WINDOWS_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10 and later; the wide (W) calls.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)

# The C++ library's semaphores on the system's own (winpthreads) rather than on its atomic waits,
# which here lose a wake-up now and then: a stop callback ended while its stop ran it then hung
# its thread for good.
add_compile_definitions(_GLIBCXX_USE_POSIX_SEMAPHORE=1)
