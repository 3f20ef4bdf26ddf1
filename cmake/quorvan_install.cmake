# Installs what a host program needs to embed quorvan: the header, the shared
# library (with its import libraries and .def on Windows), a CMake package
# giving quorvan::quorvan, and quorvan.pc, and the library's debug file in a
# release build. Nothing else of the build is installed.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(quorvan_package_dir "${CMAKE_INSTALL_LIBDIR}/cmake/quorvan")

install(TARGETS quorvan EXPORT quorvanTargets
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(FILES "${PROJECT_SOURCE_DIR}/include/quorvan.h" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
if(WIN32)
  # Beside libquorvan.dll.a, where a linker looks for import libraries.
  install(FILES "${quorvan_def}" "${quorvan_msvc_import_library}" DESTINATION "${CMAKE_INSTALL_LIBDIR}")
  zeq_install_debug_file(quorvan "${CMAKE_INSTALL_BINDIR}")
else()
  zeq_install_debug_file(quorvan "${CMAKE_INSTALL_LIBDIR}")
endif()
install(EXPORT quorvanTargets NAMESPACE quorvan:: DESTINATION "${quorvan_package_dir}")

configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/quorvanConfig.cmake.in"
  "${CMAKE_CURRENT_BINARY_DIR}/quorvanConfig.cmake" INSTALL_DESTINATION "${quorvan_package_dir}")
write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/quorvanConfigVersion.cmake"
  VERSION "${QUORVAN_VERSION}" COMPATIBILITY SameMajorVersion)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/quorvanConfig.cmake" "${CMAKE_CURRENT_BINARY_DIR}/quorvanConfigVersion.cmake"
  DESTINATION "${quorvan_package_dir}")

# The .pc file finds its prefix from its own place, so the installed tree can
# be moved.
file(RELATIVE_PATH QUORVAN_PC_PREFIX_FROM_PCDIR "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" QUORVAN_PC_PREFIX_FROM_PCDIR "${QUORVAN_PC_PREFIX_FROM_PCDIR}")
configure_file("${PROJECT_SOURCE_DIR}/cmake/quorvan.pc.in" "${CMAKE_CURRENT_BINARY_DIR}/quorvan.pc" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/quorvan.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
