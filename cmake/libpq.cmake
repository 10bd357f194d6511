# libpq, the PostgreSQL client library a team's service record is reached
# through, as the one target vantrel_libpq. Only src/core/record/team_record.cpp
# sees its header; VANTREL_TEAM_RECORD tells that file it is there.
#
# A build has it: the team's record and its tests are part of the tool, and
# a build that silently left them out would pass its tests without them. A
# build without a team's record is asked for by name:
#   -DVANTREL_TEAM_RECORD=OFF
# (its commands say "This build cannot reach a team's record.", and the team's
# tests are not built).
#
# A static build for another system (the mingw-w64 build) names libpq by
#   -DVANTREL_LIBPQ_INCLUDE_DIR=<folder of libpq-fe.h>
#   -DVANTREL_LIBPQ_LIBRARIES="<libpq.a>;<libpgcommon.a>;...;ssl;crypto;ws2_32;..."
# with every further library it needs, in link order. Otherwise the system's
# libpq through pkg-config (Debian's libpq-dev).
option(VANTREL_TEAM_RECORD "Build with a team's record on a PostgreSQL server (needs libpq)" ON)
set(VANTREL_LIBPQ_INCLUDE_DIR "" CACHE PATH "libpq's headers (a build of libpq of its own)")
set(VANTREL_LIBPQ_LIBRARIES "" CACHE STRING "libpq and what it needs, in link order")

add_library(vantrel_libpq INTERFACE)
set(VANTREL_HAVE_LIBPQ OFF)
if(NOT VANTREL_TEAM_RECORD)
  message(STATUS "A team's service record: left out (VANTREL_TEAM_RECORD=OFF), its tests too")
elseif(VANTREL_LIBPQ_INCLUDE_DIR AND VANTREL_LIBPQ_LIBRARIES)
  target_include_directories(vantrel_libpq SYSTEM INTERFACE ${VANTREL_LIBPQ_INCLUDE_DIR})
  target_link_libraries(vantrel_libpq INTERFACE ${VANTREL_LIBPQ_LIBRARIES})
  set(VANTREL_HAVE_LIBPQ ON)
elseif(CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "A team's service record needs libpq built for the target system: name it "
                      "with -DVANTREL_LIBPQ_INCLUDE_DIR and -DVANTREL_LIBPQ_LIBRARIES "
                      "(scripts/build-libpq-mingw), or build without a team's record with "
                      "-DVANTREL_TEAM_RECORD=OFF.")
else()
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(VANTREL_PQ QUIET IMPORTED_TARGET libpq)
  endif()
  if(NOT VANTREL_PQ_FOUND)
    message(FATAL_ERROR "A team's service record needs libpq, which pkg-config does not find: "
                        "install it (apt-get install libpq-dev pkg-config; scripts/bootstrap does), "
                        "or build without a team's record with -DVANTREL_TEAM_RECORD=OFF.")
  endif()
  target_link_libraries(vantrel_libpq INTERFACE PkgConfig::VANTREL_PQ)
  set(VANTREL_HAVE_LIBPQ ON)
endif()
if(VANTREL_HAVE_LIBPQ)
  message(STATUS "A team's service record: with libpq")
endif()
