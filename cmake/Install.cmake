# cmake --install: the programs' folder (KN5, TSL, rawvex and kn_recover with their OEM files and
# translations) as <prefix>/lib/kn5, a link to each program in <prefix>/bin, and a desktop entry
# and an icon for each windowed one in <prefix>/share (the entry starts the program by its path
# in <prefix>/bin). The programs find what they read beside
# themselves, through the link too.
set(KN_INSTALL_PROGRAM_DIR lib/kn5)
set(kn_programs "")
foreach(program KN5 TSL rawvex kn_recover)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${KN_INSTALL_PROGRAM_DIR})
    list(APPEND kn_programs ${program})
  endif()
endforeach()
# The programs' folder alone, none of the tests (scripts/kn run and build).
add_custom_target(programs DEPENDS ${kn_programs} oem_files english_translation tsl_english_translation)
install(FILES ${KN_PROGRAM_DIR}/KN5.OEM ${KN_PROGRAM_DIR}/TSL.OEM DESTINATION ${KN_INSTALL_PROGRAM_DIR})
install(DIRECTORY ${KN_PROGRAM_DIR}/lng ${KN_PROGRAM_DIR}/lng-TSL DESTINATION ${KN_INSTALL_PROGRAM_DIR}
  FILES_MATCHING PATTERN "*.lng" PATTERN "*.lua")
foreach(program IN LISTS kn_programs)
  install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(MAKE_DIRECTORY \"\${bin}\")
    file(REMOVE \"\${bin}/${program}\")
    file(CREATE_LINK \"../${KN_INSTALL_PROGRAM_DIR}/${program}\" \"\${bin}/${program}\" SYMBOLIC)
    message(STATUS \"Linking: \${bin}/${program}\")")
  if(program STREQUAL "kn_recover")
    continue()
  endif()
  install(CODE "
    set(KN_DESKTOP_SOURCE \"${PROJECT_SOURCE_DIR}/gui/res/${program}.desktop\")
    set(KN_DESKTOP_PROGRAM ${program})")
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/gui/res/KN5.png DESTINATION share/icons/hicolor/64x64/apps RENAME kn5.png)
install(FILES ${PROJECT_SOURCE_DIR}/gui/res/TSL.png DESTINATION share/icons/hicolor/64x64/apps RENAME kn5-tsl.png)
install(FILES ${PROJECT_SOURCE_DIR}/gui/res/rawvex.png DESTINATION share/icons/hicolor/64x64/apps RENAME kn5-rawvex.png)
