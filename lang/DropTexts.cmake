# Makes a copy of the string table without some of its texts, for a test of what the program
# does with a library that lacks them. Run with -DSOURCE=<strings.txt> -DDEST=<output file>
# -DIDS=<numbers, separated by commas>.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" dropped "${IDS}")
file(STRINGS "${SOURCE}" lines ENCODING UTF-8)
set(out "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([0-9]+)\t" AND CMAKE_MATCH_1 IN_LIST dropped)
    continue()
  endif()
  string(APPEND out "${line}\n")
endforeach()
file(WRITE "${DEST}" "${out}")
