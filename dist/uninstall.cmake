# uninstall.cmake -- cmake -DBUILD_DIR=DIR -DPREFIX=PREFIX -P uninstall.cmake (DESTDIR as installed):
# removes the files that the installation from BUILD_DIR into DESTDIR + PREFIX put
# there, then the folders it created, where they are empty.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/install_record.cmake")
velmora_record_path(record "${BUILD_DIR}" "${PREFIX}")
if(NOT EXISTS "${record}")
  message(FATAL_ERROR "uninstall: nothing was installed into $ENV{DESTDIR}${PREFIX} from ${BUILD_DIR}")
endif()
include("${record}")

foreach(file ${VELMORA_INSTALLED_FILES})
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing: ${file}")
    file(REMOVE "${file}")
  endif()
endforeach()

# Deepest first; a folder that holds anything else stays.
list(SORT VELMORA_NEW_FOLDERS ORDER DESCENDING)
foreach(folder ${VELMORA_NEW_FOLDERS})
  if(IS_DIRECTORY "${folder}")
    file(GLOB left LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
    if(left)
      message(STATUS "Keeping: ${folder} (not empty)")
    else()
      file(REMOVE_RECURSE "${folder}")
    endif()
  endif()
endforeach()
file(REMOVE "${record}")
