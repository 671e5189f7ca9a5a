# One version for everything: the project's version. The public header carries it as macros for
# hosts; configuring stops when the header and the project disagree. On Windows each binary gets
# a VERSIONINFO resource with the same numbers (zt_add_version_resource).
if(WIN32)
  enable_language(RC)
endif()

file(STRINGS ${PROJECT_SOURCE_DIR}/include/ztIngenico.h _zt_header_version
  REGEX "^#define ZTINGENICO_VERSION(_MAJOR|_MINOR|_PATCH)? ")
set(_zt_expected
  "#define ZTINGENICO_VERSION_MAJOR ${PROJECT_VERSION_MAJOR}"
  "#define ZTINGENICO_VERSION_MINOR ${PROJECT_VERSION_MINOR}"
  "#define ZTINGENICO_VERSION_PATCH ${PROJECT_VERSION_PATCH}"
  "#define ZTINGENICO_VERSION \"${PROJECT_VERSION}\"")
if(NOT _zt_header_version STREQUAL _zt_expected)
  message(FATAL_ERROR "include/ztIngenico.h says\n  ${_zt_header_version}\nbut the project "
    "version is ${PROJECT_VERSION}: set the four ZTINGENICO_VERSION macros to it.")
endif()

# Adds a VERSIONINFO resource to `target` (Windows builds only): file and product version from
# the project, `description` as FileDescription, the target's file name as OriginalFilename.
function(zt_add_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "SHARED_LIBRARY")
    set(ZT_RC_FILETYPE "VFT_DLL")
    set(ZT_RC_FILENAME "${target}.dll")
  else()
    set(ZT_RC_FILETYPE "VFT_APP")
    set(ZT_RC_FILENAME "${target}.exe")
  endif()
  set(ZT_RC_DESCRIPTION "${description}")
  set(ZT_RC_INTERNAL_NAME "${target}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in
    ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
endfunction()
