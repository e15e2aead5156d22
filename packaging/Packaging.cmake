# Desktop integration and the Debian package: the program, its menu entry, its icon in the
# hicolor sizes and the MIME type of Flash movies. `cmake --install` and `cpack` both use these
# rules; the package installs under /usr.

include(GNUInstallDirs)

set(VFP_PACKAGE_NAME vellorys-flash-player)
set(VFP_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VFP_ICON_SIZES 16 22 24 32 48 64 128 256)

# Installing and packaging take what is built and build nothing more, so `cpack` after
# `cmake --build` does not rebuild every test program first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

if(TARGET vfp)
  install(TARGETS vfp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES ${VFP_PACKAGING_DIR}/${VFP_PACKAGE_NAME}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VFP_PACKAGING_DIR}/${VFP_PACKAGE_NAME}-mime.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
  RENAME ${VFP_PACKAGE_NAME}.xml)
install(FILES ${VFP_PACKAGING_DIR}/${VFP_PACKAGE_NAME}.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The bitmaps are drawn from the one SVG at build time, so the picture has a single source.
find_program(VFP_RSVG_CONVERT rsvg-convert)
if(VFP_RSVG_CONVERT)
  set(icon_outputs)
  foreach(size IN LISTS VFP_ICON_SIZES)
    set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${VFP_PACKAGE_NAME}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${VFP_RSVG_CONVERT} -w ${size} -h ${size} -o ${png}
              ${VFP_PACKAGING_DIR}/${VFP_PACKAGE_NAME}.svg
      DEPENDS ${VFP_PACKAGING_DIR}/${VFP_PACKAGE_NAME}.svg
      VERBATIM)
    list(APPEND icon_outputs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(vfp_icons ALL DEPENDS ${icon_outputs})
else()
  message(WARNING "rsvg-convert not found: only the scalable icon is installed "
                  "(apt-get install librsvg2-bin)")
endif()

# The Debian package. Library dependencies are computed by dpkg-shlibdeps (dpkg-dev);
# xdg-utils opens the About window's links, fonts-liberation stands in for the window fonts.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VFP_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Vellory's Software")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Flash movie (SWF) player with a Russian interface")
set(CPACK_PACKAGE_DESCRIPTION "A desktop player for Flash movies (SWF files) and projector \
executables. A main window drives a separate player window: play, pause, stop, frame stepping, \
seeking, quality, master volume and playlists. Movies are decoded and drawn by the player's own \
engine.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(DEFINED VFP_CONTACT_EMAIL)
  set(vfp_contact ${VFP_CONTACT_EMAIL})
else()
  set(vfp_contact support@vellory.example)
endif()
if(DEFINED VFP_WEBSITE_URL)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VFP_WEBSITE_URL})
else()
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://vellory.example/flash-player)
endif()
set(CPACK_PACKAGE_CONTACT "Vellory's Software <${vfp_contact}>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vellory's Software <${vfp_contact}>")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
# A source archive (`package_source`) leaves out build folders and version control.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build[^/]*/")
include(CPack)
