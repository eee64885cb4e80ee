# SPDX-License-Identifier: GPL-3.0-or-later
# The windows and dialogs keep their controls to themselves (run with cmake -P): no class of a
# header under SRC that derives from QDialog or QMainWindow, or from one of the program's own
# dialog bases (T...Dialog, T...Dlg), has a pointer data member in a public section. The
# program goes through the dialogs' operations; tests through TDialogAccess or TTestMainForm.
# Structs (plain sets of values such as TDialogs) are not looked at.
#
#   cmake -DSRC=<src folder> [-DEXPECT=<file:member,...>] -P test_private_controls.cmake
# Without EXPECT any public pointer member fails the run; with EXPECT the run passes only when
# exactly those members are found (the check's own test on a tree made to break it).
cmake_minimum_required(VERSION 3.25)

if(NOT SRC OR NOT IS_DIRECTORY "${SRC}")
  message(FATAL_ERROR "SRC must name the source folder (got '${SRC}')")
endif()

# The first line of a window's or dialog's class, as clang-format leaves it.
set(window_class_regex
    "^class T[A-Za-z0-9_]*( final)? : public (QDialog|QMainWindow|T[A-Za-z0-9_]*(Dialog|Dlg)) {")
# One data member held by pointer: a type, "*", a name, maybe an initialiser, ";". A function
# declaration has parentheses before its ";" and does not match.
set(pointer_member_regex
    "^[ \t]+(const[ \t]+)?[A-Za-z_][A-Za-z0-9_:<>]*[ \t]*\\*[ \t]*(const[ \t]+)?([A-Za-z_][A-Za-z0-9_]*)[ \t]*(=[^;()]*)?;")

file(GLOB_RECURSE files RELATIVE "${SRC}" "${SRC}/*.h")
list(SORT files)
set(found "")
set(report "")
set(classes 0)
foreach(file IN LISTS files)
  file(STRINGS "${SRC}/${file}" lines)
  set(class "")
  set(public FALSE)
  foreach(line IN LISTS lines)
    if(class STREQUAL "")
      if(line MATCHES "${window_class_regex}")
        string(REGEX REPLACE "^class (T[A-Za-z0-9_]*).*$" "\\1" class "${line}")
        set(public FALSE)  # a class starts private
        math(EXPR classes "${classes} + 1")
      endif()
      continue()
    endif()
    if(line MATCHES "^};")
      set(class "")
    elseif(line MATCHES "^ public:")
      set(public TRUE)
    elseif(line MATCHES "^ (protected|private):")
      set(public FALSE)
    elseif(public AND NOT line MATCHES "^[ \t]+(static|using|typedef|friend)[ \t]"
           AND line MATCHES "${pointer_member_regex}")
      set(member "${CMAKE_MATCH_3}")
      list(APPEND found "${file}:${member}")
      string(APPEND report "  ${file}: ${class}::${member} is public\n")
    endif()
  endforeach()
endforeach()

if(DEFINED EXPECT)
  list(SORT found)
  string(REPLACE "," ";" expected "${EXPECT}")
  list(SORT expected)
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "expected exactly: ${expected}\nfound:\n${report}")
  endif()
  list(LENGTH found count)
  message(STATUS "all ${count} planted public controls were found")
elseif(found)
  message(FATAL_ERROR "public controls of windows and dialogs:\n${report}")
elseif(classes EQUAL 0)
  message(FATAL_ERROR "no window or dialog class found under ${SRC}")
else()
  message(STATUS "${classes} window and dialog classes keep their controls private")
endif()
