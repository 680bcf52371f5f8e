# install_record.cmake -- what an installation put where, so that uninstall.cmake
# removes exactly that: the files, and the folders that did not exist before.
# Run inside the install script (cmake --install, cpack) and by uninstall.cmake.

# The record of an installation into DESTDIR + PREFIX made from BUILD_DIR.
function(velmora_record_path out build_dir prefix)
  string(REGEX REPLACE "(.)/+$" "\\1" root "$ENV{DESTDIR}${prefix}")
  string(MD5 key "${root}")
  set(${out} "${build_dir}/install-records/${key}.cmake" PARENT_SCOPE)
endfunction()

# Before anything is installed: the folders (below DESTDIR + the prefix, and
# up to them) that the installation is about to create.
macro(velmora_note_new_folders)
  set(VELMORA_NEW_FOLDERS "")
  foreach(destination ${VELMORA_DESTINATIONS})
    set(folder "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${destination}")
    while(NOT EXISTS "${folder}" AND NOT folder STREQUAL "/")
      list(APPEND VELMORA_NEW_FOLDERS "${folder}")
      get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES VELMORA_NEW_FOLDERS)
endmacro()

# After the last file: the record, beside the ones of other installations.
# CPack's staging for a package is left out: dpkg keeps that record.
function(velmora_record_installation build_dir)
  if("$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}" MATCHES "/_CPack_Packages/")
    return()
  endif()
  velmora_record_path(record "${build_dir}" "${CMAKE_INSTALL_PREFIX}")
  set(files "")
  foreach(file ${CMAKE_INSTALL_MANIFEST_FILES})   # as installed, without DESTDIR
    list(APPEND files "$ENV{DESTDIR}${file}")
  endforeach()
  list(REMOVE_DUPLICATES files)
  file(WRITE "${record}" "set(VELMORA_INSTALLED_FILES \"${files}\")\nset(VELMORA_NEW_FOLDERS \"${VELMORA_NEW_FOLDERS}\")\n")
endfunction()
