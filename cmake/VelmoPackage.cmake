# The Debian package (CPack's DEB generator): its maintainer scripts register every component
# server listed by velmo_component_server into the installed classes hive at installation and
# unregister them at removal; purge removes the installed hives. scripts/package.sh builds it.

function(velmo_write_package_scripts)
  get_property(servers GLOBAL PROPERTY VELMO_COMPONENT_SERVERS)
  set(VELMO_COMPONENT_FILES "")
  foreach(server ${servers})
    string(APPEND VELMO_COMPONENT_FILES " $<TARGET_FILE_NAME:${server}>")
  endforeach()
  string(STRIP "${VELMO_COMPONENT_FILES}" VELMO_COMPONENT_FILES)
  set(VELMO_INSTALL_AUTOSTART ${CMAKE_INSTALL_FULL_SYSCONFDIR}/xdg/autostart/velmora-setup.desktop)
  set(out ${CMAKE_BINARY_DIR}/debian)
  foreach(script postinst prerm postrm conffiles)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/${script}.in ${out}/${script}.in @ONLY)
    if(script STREQUAL "conffiles")
      set(mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    else()
      set(mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
    file(GENERATE OUTPUT ${out}/${script} INPUT ${out}/${script}.in FILE_PERMISSIONS ${mode})
  endforeach()
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      ${out}/postinst ${out}/prerm ${out}/postrm ${out}/conffiles PARENT_SCOPE)
endfunction()

function(velmo_package)
  velmo_write_package_scripts()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME velmora)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_VENDOR "Tarnwick Development")
  set(CPACK_PACKAGE_CONTACT "Tarnwick Development <velmora@example.org>")
  set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "batch audio converter for WAV, MP3, WMA, Ogg Vorbis, APE and FLAC")
  # The long description below the summary line; CPack indents each line.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Velmora converts audio files between WAV, MP3, WMA, Ogg Vorbis, APE and
FLAC and carries their tags across. Select files, folders or whole disks
in the file manager, pick a target format and a quality, and every audio
file found is converted, with progress, pause, cancel, an optional
processor limit and one report at the end.
.
velmo-convert runs the same engine from a terminal.")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://velmora.example.org/")
  # Library dependencies come from dpkg-shlibdeps; the project's own private libraries are
  # found in the build tree. The windows need Qt's platform plugins, which no library names.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
endfunction()
