# Install rules and the packages: the shared library with its CMake package (target
# ztIngenico::ztIngenico) and pkg-config file, the public header, the docs and the host samples.
# zt-host and the simulators install themselves (tools/*/CMakeLists.txt). Every rule names its
# component: runtime (the library), dev (what a host is built with: header, CMake package, .pc,
# docs, samples) and tools (the programs). CPack turns them into three .deb packages here and a
# .zip on Windows.

# Debian names the documentation folder after the package, which is lower case.
set(CMAKE_INSTALL_DOCDIR "share/doc/ztingenico" CACHE PATH "Documentation folder")
# Debian and its derivatives keep libraries in the multiarch folder (lib/x86_64-linux-gnu), as
# their own packages do; GNUInstallDirs picks it only for the prefix /usr.
# A folder given on the command line stays; GNUInstallDirs' own default ("lib") is replaced.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT WIN32 AND EXISTS /etc/debian_version)
  get_property(_zt_libdir_help CACHE CMAKE_INSTALL_LIBDIR PROPERTY HELPSTRING)
  if(NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR} OR _zt_libdir_help MATCHES "^Object code libraries \\(lib\\)")
    set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH
      "Object code libraries (multiarch)" FORCE)
  endif()
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# A fuzz build leaves the shared library out, so there is nothing to install.
if(ZTINGENICO_BUILD_FUZZ)
  return()
endif()

set(ZT_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ztIngenico)

# libztIngenico.so.3 and .so.3.2.0 run hosts (runtime); the link libztIngenico.so is only for
# building them (dev).
install(TARGETS ztIngenico EXPORT ztIngenicoTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/ztIngenico.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

# find_package(ztIngenico): the exported target, the config file and the version file. The
# library's own dependencies stay private to it, so the package needs none of them.
install(EXPORT ztIngenicoTargets NAMESPACE ztIngenico:: DESTINATION ${ZT_CMAKE_PACKAGE_DIR}
  COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ztIngenicoConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ztIngenicoConfig.cmake
  INSTALL_DESTINATION ${ZT_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ztIngenicoConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ztIngenicoConfig.cmake
  ${PROJECT_BINARY_DIR}/ztIngenicoConfigVersion.cmake
  DESTINATION ${ZT_CMAKE_PACKAGE_DIR} COMPONENT dev)

# pkg-config: written when installing, with the prefix installed to, so that an install under
# /usr (the .deb) gives plain "-I/usr/include"-free flags and one under any other prefix
# (cmake --install --prefix) names that prefix. Paths given absolute stay as given.
set(_zt_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(_zt_pc_libdir "${CMAKE_INSTALL_LIBDIR}")
else()
  set(_zt_pc_libdir "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(_zt_pc_includedir "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(_zt_pc_includedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
install(CODE "
  set(ZT_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(ZT_PC_LIBDIR [[${_zt_pc_libdir}]])
  set(ZT_PC_INCLUDEDIR [[${_zt_pc_includedir}]])
  set(PROJECT_VERSION ${PROJECT_VERSION})
  configure_file([[${PROJECT_SOURCE_DIR}/cmake/ztIngenico.pc.in]]
    [[${PROJECT_BINARY_DIR}/pkgconfig-install/ztIngenico.pc]] @ONLY)
  file(INSTALL [[${PROJECT_BINARY_DIR}/pkgconfig-install/ztIngenico.pc]]
    DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${_zt_pc_dir}\")
" COMPONENT dev)

# The docs and the host samples, laid out as in the source tree so the README's links hold.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT dev)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs ${PROJECT_SOURCE_DIR}/samples
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT dev
  PATTERN "__pycache__" EXCLUDE
  PATTERN "*.egg-info" EXCLUDE
  REGEX "samples/python/build(/.*)?$" EXCLUDE)

include(${CMAKE_CURRENT_LIST_DIR}/debian_packages.cmake)
