# Install rules and the Debian packages (scripts/package runs CPack):
#   vantrel      the program folder /opt/vantrel with the sample applications,
#                links in /usr/bin, desktop entry, icon, manual page, completion
#   vantrel-sim  the simulated unit, for demonstrations and training
# Run-time dependencies are derived by dpkg-shlibdeps from the binaries.

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(VANTREL_APP_DIR opt/vantrel)
set(pkg_src ${PROJECT_SOURCE_DIR}/packaging)
set(pkg_out ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${pkg_out}/bin ${pkg_out}/icons)

install(TARGETS vantrel vantrelctl vantrelctl-unit vantrel-admin-code RUNTIME DESTINATION ${VANTREL_APP_DIR}
        COMPONENT vantrel)
install(TARGETS vantrel-sim LIBRARY DESTINATION ${VANTREL_APP_DIR} COMPONENT sim)

# Relative links, so that the tree works unpacked anywhere (dpkg -x).
foreach(program vantrel vantrelctl)
  file(CREATE_LINK ../../${VANTREL_APP_DIR}/${program} ${pkg_out}/bin/${program} SYMBOLIC)
  install(FILES ${pkg_out}/bin/${program} DESTINATION usr/bin COMPONENT vantrel)
endforeach()

# The icon at the theme's sizes, drawn by the program's own icon code.
set(icon_sizes 16 24 32 48 64 128 256)
set(icon_files)
foreach(size ${icon_sizes})
  list(APPEND icon_files ${pkg_out}/icons/${size}.png)
  install(FILES ${pkg_out}/icons/${size}.png DESTINATION usr/share/icons/hicolor/${size}x${size}/apps
          RENAME vantrel.png COMPONENT vantrel)
endforeach()
add_custom_command(OUTPUT ${icon_files}
                   COMMAND vantrel-icon-pngs ${pkg_out}/icons ${icon_sizes}
                   DEPENDS vantrel-icon-pngs VERBATIM)

# Compressed as Debian wants them: gzip -9n, no name or time stamp inside.
set(gzipped)
foreach(pair "vantrelctl.1;vantrelctl.1.gz" "vantrel.1;vantrel.1.gz" "changelog;changelog.gz")
  list(GET pair 0 in)
  list(GET pair 1 out)
  add_custom_command(OUTPUT ${pkg_out}/${out}
                     COMMAND gzip -9n -c ${pkg_src}/${in} > ${pkg_out}/${out}
                     DEPENDS ${pkg_src}/${in})
  list(APPEND gzipped ${pkg_out}/${out})
endforeach()
# Built by scripts/package, not by every build (the sanitizer build would run
# the icon tool under LeakSanitizer).
add_custom_target(vantrel_package_files DEPENDS ${icon_files} ${gzipped})
add_dependencies(vantrel_package_files vantrelctl_completion)

install(FILES ${pkg_src}/vantrel.desktop DESTINATION usr/share/applications COMPONENT vantrel)
# The constants files' own MIME type, which the desktop entry opens.
install(FILES ${pkg_src}/vantrel-constants.xml DESTINATION usr/share/mime/packages
        RENAME vantrel.xml COMPONENT vantrel)
install(FILES ${pkg_out}/vantrel.1.gz ${pkg_out}/vantrelctl.1.gz DESTINATION usr/share/man/man1
        COMPONENT vantrel)
install(FILES ${VANTRELCTL_COMPLETION} DESTINATION usr/share/bash-completion/completions
        RENAME vantrelctl COMPONENT vantrel)
foreach(pair "vantrel;vantrel;" "sim;vantrel-sim;-sim")
  list(GET pair 0 component)
  list(GET pair 1 package)
  list(GET pair 2 suffix)
  install(FILES ${pkg_src}/copyright ${pkg_out}/changelog.gz DESTINATION usr/share/doc/${package}
          COMPONENT ${component})
  install(FILES ${pkg_src}/lintian-overrides${suffix} DESTINATION usr/share/lintian/overrides
          RENAME ${package} COMPONENT ${component})
endforeach()

# The package stage builds what it installs itself; "all" (the tests) is not
# needed for it.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL vantrel sim)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Vantrel service tools <tools@vantrel.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_VANTREL_PACKAGE_NAME vantrel)
set(CPACK_COMPONENT_VANTREL_DESCRIPTION "service tool for the Vantrel MRZ-3 controller unit
Flashes an application from an Intel HEX file, shows the unit's monitor
version, application and serial number, edits the EEPROM tuning constants
that the application's definitions file describes, and saves and loads
constants files. The window program vantrel and the command-line tool
vantrelctl, with sample applications, in /opt/vantrel.")
# The completion is run by bash-completion; without it bash ignores the file.
set(CPACK_DEBIAN_VANTREL_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_DEBIAN_SIM_PACKAGE_NAME vantrel-sim)
set(CPACK_DEBIAN_SIM_PACKAGE_DEPENDS "vantrel (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_SIM_DESCRIPTION "simulated Vantrel MRZ-3 unit for demonstrations
A USB driver library that answers as an MRZ-3 unit would, keeping its
memories in a folder. Point the Vantrel tools at it with
VANTREL_USB_LIBRARY=/opt/vantrel/libvantrel-sim.so to try them without
a unit.")
include(CPack)
