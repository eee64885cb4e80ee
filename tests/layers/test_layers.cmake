# SPDX-License-Identifier: GPL-3.0-or-later
# The layer rule of the source tree, checked on the includes themselves (run with cmake -P):
#   core/           includes nothing of the program above it (no link/, no settings/, no db/)
#   link/           leans on core/ only (no settings/, no db/)
#   db/             the SQLite wrapper: leans on core/ only
#   settings core   (everything under settings/ but its dialogs) never includes link/
#   history/        never includes settings/: it has a store and a schema of its own
# and none of these includes a widget header: Qt Widgets or Qt Gui, or the program's
# widgets/, console/, macros/, app/ or settings dialogs. The widgets above them (widgets/,
# console/, macros/, app/ and the settings dialogs) include no SQL: neither SQLite nor
# Qt SQL nor db/; they read the stores through the settings and the history.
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

# Why the header is SQL, or empty when it is none.
function(sql_reason header out)
  set(reason "")
  if(header MATCHES "^(sqlite3\\.h|QtSql(/.*)?|QSql[A-Za-z]*)$")
    set(reason "SQL, which the widgets leave to the stores")
  elseif(header MATCHES "^db/")
    set(reason "the SQLite wrapper, which the widgets leave to the stores")
  endif()
  set(${out} "${reason}" PARENT_SCOPE)
endfunction()

set(widget_layers widgets console macros app)
file(GLOB_RECURSE files RELATIVE "${SRC}" "${SRC}/core/*" "${SRC}/link/*" "${SRC}/db/*"
     "${SRC}/settings/*" "${SRC}/history/*" "${SRC}/widgets/*" "${SRC}/console/*"
     "${SRC}/macros/*" "${SRC}/app/*")
list(SORT files)
set(found "")
set(report "")
set(checked 0)
foreach(file IN LISTS files)
  if(NOT file MATCHES "\\.(h|hpp|cpp|cc)$")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  string(REGEX MATCH "^[a-z_]+" layer "${file}")
  set(widget_file FALSE)
  if(layer IN_LIST widget_layers OR file MATCHES "${settings_dialog_regex}")
    set(widget_file TRUE)
  endif()
  file(STRINGS "${SRC}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" header "${line}")
    if(widget_file)
      sql_reason("${header}" reason)
    else()
      widget_reason("${header}" reason)
    endif()
    if(NOT reason AND NOT widget_file)
      if(layer STREQUAL "core" AND header MATCHES "^(link|settings|db|history)/")
        set(reason "core/ leans on nothing of the program")
      elseif(layer MATCHES "^(link|db)$" AND header MATCHES "^(link|settings|db|history)/"
             AND NOT header MATCHES "^${layer}/")
        set(reason "${layer}/ leans on core/ only")
      elseif(layer STREQUAL "settings" AND header MATCHES "^(link|history)/")
        set(reason "the settings core does not lean on the server link or the history")
      elseif(layer STREQUAL "history" AND header MATCHES "^settings/")
        set(reason "the history does not lean on the settings")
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
  message(STATUS "layer rule kept by ${checked} files of src/")
endif()
