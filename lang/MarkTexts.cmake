# Makes a marked copy of the language sources: every user-visible text of the string table and of
# the dialog templates is wrapped in "[~ " and " ~]", so that a test can tell whose texts a window
# shows. Run with -DSOURCE=<lang dir> -DDEST=<output dir>.
file(MAKE_DIRECTORY "${DEST}/dialogs" "${DEST}/icons")

file(STRINGS "${SOURCE}/strings.txt" lines ENCODING UTF-8)
set(out "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([0-9]+)\t(.*)$")
    string(APPEND out "${CMAKE_MATCH_1}\t[~ ${CMAKE_MATCH_2} ~]\n")
  else()
    string(APPEND out "${line}\n")
  endif()
endforeach()
file(WRITE "${DEST}/strings.txt" "${out}")

file(GLOB templates "${SOURCE}/dialogs/*.ui")
foreach(template IN LISTS templates)
  file(READ "${template}" text)
  string(REGEX REPLACE "<string>([^<]+)</string>" "<string>[~ \\1 ~]</string>" text "${text}")
  get_filename_component(name "${template}" NAME)
  file(WRITE "${DEST}/dialogs/${name}" "${text}")
endforeach()

file(GLOB icons "${SOURCE}/icons/*")
file(COPY ${icons} DESTINATION "${DEST}/icons")
file(COPY "${SOURCE}/Glimmerbox_LANG.qrc" DESTINATION "${DEST}")
