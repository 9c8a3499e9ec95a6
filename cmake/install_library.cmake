# Installs the library as a user expects: its headers, both its forms, a CMake package
# (find_package(qpconv), target qpconv::qpconv), a pkg-config file and its manual page.
include(CMakePackageConfigHelpers)

install(TARGETS qpconv_shared qpconv_static EXPORT qpconvTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY src/codec/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES doc/qpconv.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/qpconv)
install(EXPORT qpconvTargets NAMESPACE qpconv:: DESTINATION ${package_dir})
configure_package_config_file(cmake/package/qpconvConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/package/qpconvConfig.cmake
                              INSTALL_DESTINATION ${package_dir})
# A 1.x library serves a program asking for any 1.y up to it.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/qpconvConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/qpconvConfig.cmake
              ${PROJECT_BINARY_DIR}/package/qpconvConfigVersion.cmake
        DESTINATION ${package_dir})

# What a static link needs besides the library: the C++ runtime, which the C++ compiler links of
# itself and a C compiler does not, and threads.
set(cxx_runtime "")
foreach(library IN LISTS CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
  if(NOT library IN_LIST CMAKE_C_IMPLICIT_LINK_LIBRARIES)
    string(APPEND cxx_runtime " -l${library}")
  endif()
endforeach()
set(pc_private_libs "${cxx_runtime} -pthread")
# The prefix found from where the file lies, so that it holds wherever the install puts it
# (cmake --install --prefix).
file(RELATIVE_PATH pc_prefix /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
set(pc_prefix "\${pcfiledir}/${pc_prefix}")
configure_file(cmake/package/qpconv.pc.in ${PROJECT_BINARY_DIR}/package/qpconv.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/qpconv.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
