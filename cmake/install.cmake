# Install rules of the library: the archive, every header below core/ (in <prefix>/include/vell, so that
# "core/<area>/<name>.hpp" names the same file as in the source tree), the exported CMake package
# (find_package(Vell) gives Vell::Core) and the pkg-config file vell.pc.
include(CMakePackageConfigHelpers)

set(VELL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vell)

install(TARGETS VellCore EXPORT VellTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/core/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vell/core
  FILES_MATCHING PATTERN "*.hpp")
install(EXPORT VellTargets NAMESPACE Vell:: DESTINATION ${VELL_CMAKE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VellConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VellConfig.cmake INSTALL_DESTINATION ${VELL_CMAKE_DIR})
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VellConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VellConfig.cmake ${PROJECT_BINARY_DIR}/VellConfigVersion.cmake
  DESTINATION ${VELL_CMAKE_DIR})

file(RELATIVE_PATH VELL_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vell.pc.in ${PROJECT_BINARY_DIR}/vell.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vell.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
