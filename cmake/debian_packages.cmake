# The packages: cpack in the build folder writes three .deb files (a .zip on Windows).
#   libztingenico3     the library under the multiarch folder (libztIngenico.so.3, SONAME)
#   libztingenico-dev  header, libztIngenico.so, CMake package, pkg-config file, docs, samples
#   ztingenico-tools   zt-host, zt-pinpad-sim, zt-gateway-sim
# Each carries /usr/share/doc/<package>/copyright and changelog.gz; the library's package
# activates the ldconfig trigger instead of calling ldconfig. docs/packages.md says how they are
# built and checked, and which lintian warnings remain and why.

set(CPACK_PACKAGE_NAME ztingenico)
set(CPACK_PACKAGE_VENDOR "ztIngenico")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Card payments on an Ingenico PIN pad, authorized by the Zentrip gateway")
  set(CPACK_GENERATOR ZIP)
  include(CPack)
  return()
endif()
set(CPACK_GENERATOR DEB)

# No address is stated for the project; a deployment that ships these packages names its own.
set(ZTINGENICO_DEB_MAINTAINER "ztIngenico maintainers <maintainers@ztingenico.example.org>"
  CACHE STRING "Maintainer field of the .deb packages: name <address>")
set(CPACK_PACKAGE_CONTACT "${ZTINGENICO_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZTINGENICO_DEB_MAINTAINER}")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The run-time libraries the binaries link (libcurl, OpenSSL, cpp-httplib, pugixml, ...) become
# dependencies, read from the binaries by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(_zt_soname libztingenico${PROJECT_VERSION_MAJOR})
set(_zt_exact "(= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${_zt_soname})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# Each package's description: its synopsis, then its long text (CPack indents it).
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "card payments on an Ingenico PIN pad, authorized by the Zentrip gateway
The ztIngenico library that a point-of-sale host loads: it drives the PIN pad,
posts the payment to the gateway over HTTPS, reverses on a timeout or a card
decline, writes receipts and a trace log and returns one result string.")
# shlibs: hosts built against the library depend on its package, at least this version.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libztingenico-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${_zt_soname} ${_zt_exact}")
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "development files of the ztIngenico payment library
The header ztIngenico.h, the link libztIngenico.so, the CMake package
(find_package(ztIngenico)) and the pkg-config file, with the documentation
(request parameters, results, settings) and host samples in C, C# and Python.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ztingenico-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
# zt-host loads the library at run time (dlopen), which dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${_zt_soname} ${_zt_exact}")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
  "command-line host and simulators for the ztIngenico payment library
zt-host calls the library's entry points as a point-of-sale host does;
zt-pinpad-sim answers the library as the PIN pad does and zt-gateway-sim as
the payment gateway does, so hosts can be built without hardware or a
gateway account.")

# The library package triggers ldconfig. CPack would otherwise write postinst and postrm
# scripts that call it for a library under /usr/lib; these two do nothing instead.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/cmake/debian/triggers
  ${PROJECT_SOURCE_DIR}/cmake/debian/postinst
  ${PROJECT_SOURCE_DIR}/cmake/debian/postrm)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# copyright and changelog.gz in each package's documentation folder. The changelog's first
# entry must be this version.
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog _zt_changelog_top LIMIT_COUNT 1)
if(NOT _zt_changelog_top MATCHES "^ztingenico \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog starts with '${_zt_changelog_top}': add an entry "
    "for ${PROJECT_VERSION} on top")
endif()
find_program(ZT_GZIP gzip)
if(ZT_GZIP)
  # -n: no name or time stamp in the file, so the same changelog gives the same bytes.
  execute_process(COMMAND ${ZT_GZIP} -9nc ${PROJECT_SOURCE_DIR}/cmake/debian/changelog
    OUTPUT_FILE ${PROJECT_BINARY_DIR}/debian-changelog.gz)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
  foreach(_zt_component runtime dev tools)
    string(TOUPPER ${_zt_component} _zt_upper)
    set(_zt_package ${CPACK_DEBIAN_${_zt_upper}_PACKAGE_NAME})
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${_zt_package} COMPONENT ${_zt_component}
      EXCLUDE_FROM_ALL)
    install(FILES ${PROJECT_BINARY_DIR}/debian-changelog.gz RENAME changelog.gz
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${_zt_package} COMPONENT ${_zt_component}
      EXCLUDE_FROM_ALL)
  endforeach()
endif()

include(CPack)
