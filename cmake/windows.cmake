# The programs and the window tests as Windows programs. With mingw-w64 they
# link the runtime statically, so that each runs with nothing beside it but
# its definitions files; against a static Qt (scripts/build-qt-mingw) they
# link the platform plugins, which static Qt adds only when asked.

set(vantrel_window_programs)
if(VANTREL_GUI)
  set(vantrel_window_programs vantrel)
  get_property(window_tests GLOBAL PROPERTY VANTREL_WINDOW_TESTS)
  list(APPEND vantrel_window_programs ${window_tests})

  # The window tests alone, and their names for the runner under wine.
  if(window_tests)
    add_custom_target(vantrel_window_tests)
    add_dependencies(vantrel_window_tests ${window_tests})
    list(JOIN window_tests "\n" lines)
    file(WRITE ${CMAKE_BINARY_DIR}/window-tests.txt "${lines}\n")
  endif()

  # A window program, not a console one; the icon Explorer shows is its resource.
  enable_language(RC)
  set_target_properties(vantrel PROPERTIES WIN32_EXECUTABLE ON)
  target_sources(vantrel PRIVATE ${PROJECT_SOURCE_DIR}/packaging/windows/vantrel.rc)

  get_target_property(qt_core_type Qt6::Core TYPE)
  if(qt_core_type STREQUAL "STATIC_LIBRARY")
    # windows for the screen, offscreen for the tests (QT_QPA_PLATFORM).
    foreach(program ${vantrel_window_programs})
      qt_import_plugins(${program} INCLUDE_BY_TYPE platforms Qt6::QWindowsIntegrationPlugin
                        Qt6::QOffscreenIntegrationPlugin)
    endforeach()
  endif()
endif()

if(MINGW)
  foreach(program vantrel-admin-code ${vantrel_window_programs})
    target_link_options(${program} PRIVATE -static)
  endforeach()
  if(VANTREL_TESTS)
    # A library that only marks that it was loaded: the driver library
    # planted in the current folder of tests/windows/run-wine-tests.
    add_library(vantrel-marker SHARED ${PROJECT_SOURCE_DIR}/tests/windows/marker_library.cpp)
    set_target_properties(vantrel-marker PROPERTIES PREFIX "")
    target_link_options(vantrel-marker PRIVATE -static)
    # Sends a program Ctrl-C or Ctrl-Break as its console would.
    add_executable(vantrel-ctrl-event ${PROJECT_SOURCE_DIR}/tests/windows/ctrl_event.cpp)
    target_link_options(vantrel-ctrl-event PRIVATE -static)
    # The tests set variables with setenv and unsetenv.
    target_compile_options(vantrel_test_support PUBLIC
      -include ${PROJECT_SOURCE_DIR}/tests/windows/posix_env.h)
    # The core's GoogleTest suites that run under wine, with nothing beside
    # them but the simulated unit (tests/windows/run-wine-core-tests); built
    # without Qt by scripts/build-windows-core-tests.
    set(core_tests common_tests comm_tests record_tests program_tests)
    add_custom_target(vantrel_core_tests)
    add_dependencies(vantrel_core_tests ${core_tests})
    foreach(program ${core_tests} vantrel-partial-driver)
      target_link_options(${program} PRIVATE -static)
    endforeach()
    list(JOIN core_tests "\n" lines)
    file(WRITE ${CMAKE_BINARY_DIR}/core-tests.txt "${lines}\n")
  endif()
endif()
