# Install rules: the library, the MP3 decoder module, the code store library, the headers, the
# program, pkg-config files and a CMake package (find_package(adec) gives the targets adec::adec
# and adec::store).
include(CMakePackageConfigHelpers)

install(TARGETS adec adecstore EXPORT adecTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The module is loaded from beside libadec.so, so it goes into the same folder.
install(TARGETS mpglib LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS adec_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/adec.h ${PROJECT_SOURCE_DIR}/include/adec_store.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# pkg-config paths relative to the .pc file itself, so the installed copy works under whatever
# prefix `cmake --install --prefix` gives it.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(ADEC_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH ADEC_PC_UP "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
  string(REGEX REPLACE "/$" "" ADEC_PC_UP "${ADEC_PC_UP}")
  set(ADEC_PC_PREFIX "\${pcfiledir}/${ADEC_PC_UP}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(ADEC_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(ADEC_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/adec.pc.in ${PROJECT_BINARY_DIR}/adec.pc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/adecstore.pc.in ${PROJECT_BINARY_DIR}/adecstore.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/adec.pc ${PROJECT_BINARY_DIR}/adecstore.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(ADEC_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/adec)
install(EXPORT adecTargets NAMESPACE adec:: DESTINATION ${ADEC_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/adecConfig.cmake.in
  ${PROJECT_BINARY_DIR}/adecConfig.cmake INSTALL_DESTINATION ${ADEC_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/adecConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/adecConfig.cmake ${PROJECT_BINARY_DIR}/adecConfigVersion.cmake
  DESTINATION ${ADEC_CMAKE_DIR})
