# SPDX-License-Identifier: GPL-3.0-or-later
# The layer rule of the source tree, checked on the includes themselves (run with cmake -P):
#   core/           includes nothing of the program above it (no link/, no settings/)
#   link/           leans on core/ only (no settings/)
#   settings core   (everything under settings/ but its dialogs) never includes link/
# and none of the three includes a widget header: Qt Widgets or Qt Gui, or the program's
# widgets/, console/, macros/, app/ or settings dialogs.
#
#   cmake -DSRC=<src folder> -DQT_HEADERS=<Qt include root> [-DEXPECT=<file:header,...>]
#         -P test_layers.cmake
# Without EXPECT any include against the rule fails the run; with EXPECT the run passes only
# when exactly those includes are found (the check's own test on a tree made to break it).
cmake_minimum_required(VERSION 3.25)

if(NOT SRC OR NOT IS_DIRECTORY "${SRC}")
  message(FATAL_ERROR "SRC must name the source folder (got '${SRC}')")
endif()

# The settings dialogs and their helpers: the widget half of settings/.
set(settings_dialog_regex "^settings/([^/]*_dlg\\.(h|cpp)|tab_control\\.(h|cpp)|dialog_placement\\.h)$")

# Why the header is a widget header, or empty when it is none.
function(widget_reason header out)
  set(reason "")
  if(header MATCHES "^(QtWidgets|QtGui)(/|$)")
    set(reason "a Qt ${CMAKE_MATCH_1} header")
  elseif(header MATCHES "^Q[A-Za-z0-9]*$" AND QT_HEADERS
         AND (EXISTS "${QT_HEADERS}/QtWidgets/${header}" OR EXISTS "${QT_HEADERS}/QtGui/${header}"))
    set(reason "a Qt Widgets or Qt Gui header")
  elseif(header MATCHES "^Q(Application|GuiApplication|MainWindow|Menu|MenuBar|Action|[A-Za-z]*Dialog|[A-Za-z]*Widget)$")
    set(reason "a Qt Widgets header")
  elseif(header MATCHES "^(widgets|console|macros|app)/")
    set(reason "the ${CMAKE_MATCH_1}/ layer, which is made of widgets")
  elseif(header MATCHES "${settings_dialog_regex}")
    set(reason "a settings dialog")
  endif()
  set(${out} "${reason}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE "${SRC}" "${SRC}/core/*" "${SRC}/link/*" "${SRC}/settings/*")
list(SORT files)
set(found "")
set(report "")
set(checked 0)
foreach(file IN LISTS files)
  if(NOT file MATCHES "\\.(h|hpp|cpp|cc)$" OR file MATCHES "${settings_dialog_regex}")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  string(REGEX MATCH "^[a-z_]+" layer "${file}")
  file(STRINGS "${SRC}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" header "${line}")
    widget_reason("${header}" reason)
    if(NOT reason)
      if(layer STREQUAL "core" AND header MATCHES "^(link|settings)/")
        set(reason "core/ leans on nothing of the program")
      elseif(layer STREQUAL "link" AND header MATCHES "^settings/")
        set(reason "link/ leans on core/ only")
      elseif(layer STREQUAL "settings" AND header MATCHES "^link/")
        set(reason "the settings core does not lean on the server link")
      endif()
    endif()
    if(reason)
      list(APPEND found "${file}:${header}")
      string(APPEND report "  ${file} includes <${header}>: ${reason}\n")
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
  message(STATUS "all ${count} planted includes against the layer rule were found")
elseif(found)
  message(FATAL_ERROR "includes against the layer rule:\n${report}")
else()
  message(STATUS "layer rule kept by ${checked} files of core/, link/ and settings/")
endif()
