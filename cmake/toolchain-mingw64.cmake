# Cross build for Windows x64 with Debian's mingw-w64 (posix thread model, for std::thread and
# std::mutex). The project links statically (see CMakeLists.txt), so ztIngenico.dll and the
# programs import only Windows system DLLs.
#
# ZTINGENICO_WINDOWS_PREFIX names the folder where scripts/build-windows.sh installed the
# Windows builds of the dependencies (libcurl, GoogleTest, and the simulators' libraries).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_zt_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_zt_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_zt_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_zt_triple}-windres)
set(CMAKE_AR ${_zt_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_zt_triple}-gcc-ranlib-posix CACHE FILEPATH "")

# Passed on to try_compile projects, which read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZTINGENICO_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${_zt_triple} ${ZTINGENICO_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config looks only at the Windows builds.
set(ENV{PKG_CONFIG_LIBDIR} "${ZTINGENICO_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# The Windows OpenSSL there is static: FindOpenSSL then adds the system libraries it needs.
set(OPENSSL_USE_STATIC_LIBS TRUE)
