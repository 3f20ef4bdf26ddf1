# Release builds ship stripped binaries and keep their debug information
# beside them: NAME.debug next to NAME, which NAME names in its
# .gnu_debuglink section, the place gdb looks first (the binary's own
# folder), in the build tree and once installed alike. Done right after the
# link rather than at install time, so that the binaries the tests run are
# the ones that ship, and trelvis, which the install leaves out, is split too.
# The objects are compiled with -g1, so the debug files give the project's
# own code its line tables and functions (backtraces with file and line)
# and not only the runtime's; full -g makes quorvan.dll's debug file about
# 130 MB and the build markedly slower.
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND CMAKE_OBJCOPY)
  set(zeq_split_debug_default ON)
else()
  set(zeq_split_debug_default OFF)
endif()
option(ZEQ_SPLIT_DEBUG "Strip the shipped binaries, keeping their debug information in NAME.debug beside them"
  ${zeq_split_debug_default})
if(ZEQ_SPLIT_DEBUG)
  add_compile_options(-g1)
endif()

# zeq_split_debug(target): after each link, moves the target's debug
# information and symbol table into TARGET_FILE.debug and links it from the
# stripped binary. --strip-all leaves what the loaders read: the dynamic
# symbols of an ELF library, the export table and relocations of a DLL.
function(zeq_split_debug target)
  if(NOT ZEQ_SPLIT_DEBUG)
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "$<TARGET_FILE_NAME:${target}>" "$<TARGET_FILE_NAME:${target}>.debug"
    COMMAND "${CMAKE_OBJCOPY}" --strip-all "--add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug"
      "$<TARGET_FILE_NAME:${target}>"
    WORKING_DIRECTORY "$<TARGET_FILE_DIR:${target}>"
    COMMENT "Moving the debug information of ${target} into $<TARGET_FILE_NAME:${target}>.debug"
    VERBATIM)
endfunction()

# zeq_install_debug_file(target destination): installs the target's debug
# file into the folder its binary is installed to, where the debuglink finds it.
function(zeq_install_debug_file target destination)
  if(ZEQ_SPLIT_DEBUG)
    install(FILES "$<TARGET_FILE:${target}>.debug" DESTINATION "${destination}")
  endif()
endfunction()
