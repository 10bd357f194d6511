# libpq, the PostgreSQL client library a team's service record is reached
# through, as the one target vantrel_libpq. Only src/core/record/team_record.cpp
# sees its header; VANTREL_TEAM_RECORD tells that file it is there.
#
# A static build for another system (the mingw-w64 build) is named by
#   -DVANTREL_LIBPQ_INCLUDE_DIR=<folder of libpq-fe.h>
#   -DVANTREL_LIBPQ_LIBRARIES="<libpq.a>;<libpgcommon.a>;...;ssl;crypto;ws2_32;..."
# with every further library it needs, in link order. Otherwise the system's
# libpq through pkg-config (Debian's libpq-dev); a cross build without the
# two is built without a team's record: its commands say so.
set(VANTREL_LIBPQ_INCLUDE_DIR "" CACHE PATH "libpq's headers (a build of libpq of its own)")
set(VANTREL_LIBPQ_LIBRARIES "" CACHE STRING "libpq and what it needs, in link order")

add_library(vantrel_libpq INTERFACE)
set(VANTREL_HAVE_LIBPQ OFF)
if(VANTREL_LIBPQ_INCLUDE_DIR AND VANTREL_LIBPQ_LIBRARIES)
  target_include_directories(vantrel_libpq SYSTEM INTERFACE ${VANTREL_LIBPQ_INCLUDE_DIR})
  target_link_libraries(vantrel_libpq INTERFACE ${VANTREL_LIBPQ_LIBRARIES})
  set(VANTREL_HAVE_LIBPQ ON)
elseif(NOT CMAKE_CROSSCOMPILING)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(VANTREL_PQ QUIET IMPORTED_TARGET libpq)
    if(VANTREL_PQ_FOUND)
      target_link_libraries(vantrel_libpq INTERFACE PkgConfig::VANTREL_PQ)
      set(VANTREL_HAVE_LIBPQ ON)
    endif()
  endif()
endif()
if(VANTREL_HAVE_LIBPQ)
  message(STATUS "A team's service record: with libpq")
else()
  message(STATUS "A team's service record: libpq not found, built without it")
endif()
