# SPDX-License-Identifier: GPL-3.0-or-later
# Every C++ source file under the folders ROOTS is built by some target: the
# source lists are explicit, and a file left out of them would silently not be compiled (a
# test file: never run). tests/layers/bad_tree is left out on purpose.
#   cmake -DTOP=<source folder> -DROOTS=<folder,...> -DBUILT=<built_sources.txt>
#         -P test_built_sources.cmake
cmake_minimum_required(VERSION 3.25)

file(STRINGS "${BUILT}" built)
string(REPLACE "," ";" roots "${ROOTS}")
set(patterns "")
foreach(root IN LISTS roots)
  list(APPEND patterns "${TOP}/${root}/*.cpp")
endforeach()
file(GLOB_RECURSE present ${patterns})
set(missing "")
foreach(file IN LISTS present)
  if(file MATCHES "/tests/layers/bad_tree/")
    continue()
  endif()
  if(NOT file IN_LIST built)
    file(RELATIVE_PATH rel "${TOP}" "${file}")
    string(APPEND missing "  ${rel}\n")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "source files that no target builds (add them to their CMakeLists.txt):\n${missing}")
endif()
list(LENGTH present count)
message(STATUS "every one of ${count} source files is built")
