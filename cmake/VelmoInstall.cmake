# Where an installation puts each part, and the helpers every folder uses for its install rules.
#
#   VELMO_INSTALL_BINDIR   programs a user starts (velmo-convert, VelmoMgr, VelmoCfg, ...)
#   VELMO_INSTALL_LIBDIR   the installation folder (AppPath): libraries, component servers,
#                          the codec libraries and the programs only the engine or the
#                          file-manager extension start (VelmoShutdown, velmo-message)
#   VELMO_INSTALL_DATADIR  data: the help file
#   VELMO_INSTALL_HIVEDIR  the installed hives (absolute: /etc/velmora for the prefix /usr)
# Each *_DIR is relative to the prefix; VELMO_INSTALL_FULL_* are the absolute forms.
#
#   velmo_install_programs(TARGETS ...)        programs into VELMO_INSTALL_BINDIR
#   velmo_install_app_programs(TARGETS ...)    programs into the installation folder only
#   velmo_install_libraries(TARGETS ...)       libraries into the installation folder
#   velmo_component_server(TARGET t [COMMENT c] [INSTALLED_REGISTRATION_ONLY])
#       a component server: installed into the installation folder, registered into the
#       installed classes hive by the package's maintainer scripts and, unless
#       INSTALLED_REGISTRATION_ONLY, into the build tree's classes hive after each build
#   velmo_app_path_link(PROGRAMS ...)          the installation folder also names these programs
#       of VELMO_INSTALL_BINDIR (AppPath + "VelmoCfg" must start the options program)
include(GNUInstallDirs)

set(VELMO_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
set(VELMO_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/velmora)
set(VELMO_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/velmora)
set(VELMO_INSTALL_FULL_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
set(VELMO_INSTALL_FULL_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR}/velmora)
set(VELMO_INSTALL_FULL_DATADIR ${CMAKE_INSTALL_FULL_DATADIR}/velmora)
set(VELMO_INSTALL_HIVEDIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/velmora)

# The build tree's own hives; the build writes here whatever VELMO_SYSCONFDIR names.
set(VELMO_BUILD_HIVE_DIR ${CMAKE_BINARY_DIR}/etc/velmora)

# Installed programs and libraries find the private libraries in the installation folder.
set(CMAKE_INSTALL_RPATH ${VELMO_INSTALL_FULL_LIBDIR})

function(velmo_install_programs)
  cmake_parse_arguments(I "" "" "TARGETS" ${ARGN})
  install(TARGETS ${I_TARGETS} RUNTIME DESTINATION ${VELMO_INSTALL_BINDIR})
endfunction()

function(velmo_install_app_programs)
  cmake_parse_arguments(I "" "" "TARGETS" ${ARGN})
  install(TARGETS ${I_TARGETS} RUNTIME DESTINATION ${VELMO_INSTALL_LIBDIR})
endfunction()

function(velmo_install_libraries)
  cmake_parse_arguments(I "" "" "TARGETS" ${ARGN})
  install(TARGETS ${I_TARGETS} LIBRARY DESTINATION ${VELMO_INSTALL_LIBDIR} NAMELINK_SKIP)
endfunction()

function(velmo_component_server)
  cmake_parse_arguments(C "INSTALLED_REGISTRATION_ONLY" "TARGET;COMMENT" "" ${ARGN})
  if(NOT C_COMMENT)
    set(C_COMMENT "Registering ${C_TARGET} in the build tree's classes hive")
  endif()
  if(TARGET velmo-regsvr AND NOT C_INSTALLED_REGISTRATION_ONLY)
    add_custom_command(TARGET ${C_TARGET} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory ${VELMO_BUILD_HIVE_DIR}
      COMMAND ${CMAKE_COMMAND} -E env VELMO_CLASSES_HIVE=${VELMO_BUILD_HIVE_DIR}/classes.reg
              $<TARGET_FILE:velmo-regsvr> -s $<TARGET_FILE:${C_TARGET}>
      COMMENT "${C_COMMENT}")
    add_dependencies(${C_TARGET} velmo-regsvr)
  endif()
  velmo_install_libraries(TARGETS ${C_TARGET})
  set_property(GLOBAL APPEND PROPERTY VELMO_COMPONENT_SERVERS ${C_TARGET})
endfunction()

function(velmo_app_path_link)
  cmake_parse_arguments(L "" "" "PROGRAMS" ${ARGN})
  # Relative, so that the link holds wherever the tree is unpacked.
  file(RELATIVE_PATH up ${VELMO_INSTALL_FULL_LIBDIR} ${VELMO_INSTALL_FULL_BINDIR})
  foreach(program ${L_PROGRAMS})
    install(CODE "
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}${VELMO_INSTALL_FULL_LIBDIR}\")
      file(CREATE_LINK \"${up}/${program}\"
           \"\$ENV{DESTDIR}${VELMO_INSTALL_FULL_LIBDIR}/${program}\" SYMBOLIC)
      message(STATUS \"Installing: \$ENV{DESTDIR}${VELMO_INSTALL_FULL_LIBDIR}/${program} -> ${VELMO_INSTALL_FULL_BINDIR}/${program}\")")
  endforeach()
endfunction()

# The installed machine hive names the installation's folders; velmo_machine_value gives each
# value's installed form. Written beside the build tree's hive and installed into
# VELMO_INSTALL_HIVEDIR.
function(velmo_write_installed_machine_hive)
  get_property(lines GLOBAL PROPERTY VELMO_INSTALLED_MACHINE_LINES)
  set(content "; Machine-wide settings of this installation.\n")
  string(APPEND content "[Software\\Tarnwick Development\\Velmo\\Converter]\n")
  foreach(l IN LISTS lines)
    string(APPEND content "${l}\n")
  endforeach()
  set(file ${CMAKE_BINARY_DIR}/installed-etc/velmora/machine.reg)
  file(GENERATE OUTPUT ${file} CONTENT "${content}")
  install(FILES ${file} DESTINATION ${VELMO_INSTALL_HIVEDIR})
endfunction()
