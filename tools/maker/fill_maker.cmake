# fill_maker.cmake -- the build's maker page filled anew at every build of the
# release folder, so that it holds the velmora.EXE, page player and DOS
# program beside it now: cmake -DFILL=... -DDIR=... -P fill_maker.cmake
# Nothing to do before `make web` has put velmora-maker-empty.html there.
if(NOT EXISTS "${DIR}/velmora-maker-empty.html" OR NOT EXISTS "${DIR}/velmora-player.html")
  return()
endif()
set(dos)
if(EXISTS "${DIR}/dos/VELMORA.EXE")
  set(dos --dos "${DIR}/dos/VELMORA.EXE")
endif()
execute_process(COMMAND "${FILL}" "${DIR}/velmora-maker-empty.html" --player "${DIR}/velmora-player.html"
                        --code "${DIR}/velmora.EXE" ${dos} -o "${DIR}/velmora-maker.html"
                RESULT_VARIABLE status)
if(status)
  message(FATAL_ERROR "velmora-maker-fill failed")
endif()
