# Installs the desktop entry KN_DESKTOP_SOURCE into <prefix>/share/applications with its Exec line
# naming the program by its installed path, <prefix>/bin/KN_DESKTOP_PROGRAM: a session whose PATH
# lacks <prefix>/bin starts it too. Run by cmake --install after Install.cmake sets the two.
file(READ "${KN_DESKTOP_SOURCE}" entry)
set(path "${CMAKE_INSTALL_PREFIX}/bin/${KN_DESKTOP_PROGRAM}")
# Quoted as the desktop entry format quotes an argument: a backslash is written four times (the
# string escape, then the quoting rule), '"', '`' and '$' after two, '%' doubled.
string(REPLACE "\\" "\\\\\\\\" path "${path}")
foreach(special "\"" "`" "$")
  string(REPLACE "${special}" "\\\\${special}" path "${path}")
endforeach()
string(REPLACE "%" "%%" path "${path}")
string(REGEX MATCH "\nExec=[^\n]*" exec "${entry}")
string(REPLACE "${exec}" "\nExec=\"${path}\"" entry "${entry}")
set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/${KN_DESKTOP_PROGRAM}.desktop")
message(STATUS "Installing: ${target}")
file(WRITE "${target}" "${entry}")
# In the install manifest, as an entry installed by install(FILES) would be.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
