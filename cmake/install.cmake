# Install rules and the package: the shared library with its CMake package (target
# ztIngenico::ztIngenico) and pkg-config file, the public header, the docs and the host samples.
# zt-host and the simulators install themselves (tools/*/CMakeLists.txt). CPack turns the same
# rules into a .deb here and a .zip on Windows.

# Debian names the documentation folder after the package, which is lower case.
set(CMAKE_INSTALL_DOCDIR "share/doc/ztingenico" CACHE PATH "Documentation folder")
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# A fuzz build leaves the shared library out, so there is nothing to install.
if(ZTINGENICO_BUILD_FUZZ)
  return()
endif()

set(ZT_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ztIngenico)

install(TARGETS ztIngenico EXPORT ztIngenicoTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/ztIngenico.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# find_package(ztIngenico): the exported target, the config file and the version file. The
# library's own dependencies stay private to it, so the package needs none of them.
install(EXPORT ztIngenicoTargets NAMESPACE ztIngenico:: DESTINATION ${ZT_CMAKE_PACKAGE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ztIngenicoConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ztIngenicoConfig.cmake
  INSTALL_DESTINATION ${ZT_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ztIngenicoConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ztIngenicoConfig.cmake
  ${PROJECT_BINARY_DIR}/ztIngenicoConfigVersion.cmake
  DESTINATION ${ZT_CMAKE_PACKAGE_DIR})

# pkg-config: paths relative to the .pc file itself, so the same file serves an install under
# any prefix (cmake --install --prefix, the .deb's /usr).
set(_zt_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(ZT_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(ZT_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(ZT_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH _zt_up /${_zt_pc_dir} /)
  string(REGEX REPLACE "/$" "" _zt_up "${_zt_up}")
  set(ZT_PC_PREFIX "\${pcfiledir}/${_zt_up}")
  set(ZT_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(ZT_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/ztIngenico.pc.in ${PROJECT_BINARY_DIR}/ztIngenico.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ztIngenico.pc DESTINATION ${_zt_pc_dir})

# The docs and the host samples, laid out as in the source tree so the README's links hold.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs ${PROJECT_SOURCE_DIR}/samples
  DESTINATION ${CMAKE_INSTALL_DOCDIR}
  PATTERN "__pycache__" EXCLUDE)

# Package: cpack -G DEB in the build folder.
set(CPACK_PACKAGE_NAME ztingenico)
set(CPACK_PACKAGE_VENDOR "ztIngenico")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Card payments on an Ingenico PIN pad, authorized by the Zentrip gateway")
set(CPACK_PACKAGE_DESCRIPTION
  "The ztIngenico library (libztIngenico.so and its header, CMake package and pkg-config file), \
the command-line host zt-host, the PIN pad simulator zt-pinpad-sim and the gateway simulator \
zt-gateway-sim, with the docs and host samples in C, C# and Python.")
set(CPACK_PACKAGE_CONTACT "ztIngenico maintainers" CACHE STRING "Maintainer named in the package")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# The run-time libraries the programs and the library link (libcurl, OpenSSL, cpp-httplib,
# pugixml, ...) become the package's dependencies, read from the binaries by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
