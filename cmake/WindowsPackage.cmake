# What the Windows zip and installer carry besides the programs, installed
# beside the programs' bin folder by `cmake --install` (scripts/package-windows.sh
# stages that install): the README, the licence, the copyright file with the
# licences of what the programs link statically, and the changelog, named as
# Windows users open them; and the program icon as an .ico for the installer,
# the shortcut and the file type.
include(${PROJECT_SOURCE_DIR}/cmake/DocFiles.cmake)

# The Windows viewer installs beside olvenpak, whose rule is its own; this file
# is read after the programs' folders, so the target is known here once it is built.
if(TARGET olven-pak-viewer)
  install(TARGETS olven-pak-viewer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
set(olven_package_dir ${CMAKE_BINARY_DIR}/packaging)
olven_configure_doc_files(${olven_package_dir})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${olven_package_dir}/copyright DESTINATION . RENAME COPYRIGHT.txt)
install(FILES ${olven_package_dir}/changelog DESTINATION . RENAME CHANGELOG.txt)

find_program(OLVEN_RSVG_CONVERT rsvg-convert)
find_program(OLVEN_ICOTOOL icotool)
if(NOT OLVEN_RSVG_CONVERT OR NOT OLVEN_ICOTOOL)
  message(FATAL_ERROR "rsvg-convert and icotool (Debian packages librsvg2-bin, icoutils) make the Windows icon")
endif()
set(OLVEN_WINDOWS_ICON ${olven_package_dir}/olven-pak-viewer.ico)
set(olven_icon_pngs)
foreach(size 16 24 32 48 64 256)
  set(png ${olven_package_dir}/icon-${size}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${OLVEN_RSVG_CONVERT} --width ${size} --height ${size} --output ${png}
            ${PROJECT_SOURCE_DIR}/data/icons/${OLVEN_DESKTOP_ID}.svg
    DEPENDS ${PROJECT_SOURCE_DIR}/data/icons/${OLVEN_DESKTOP_ID}.svg
    COMMENT "Rendering the ${size}x${size} Windows icon"
    VERBATIM)
  list(APPEND olven_icon_pngs ${png})
endforeach()
# The 256-pixel image stays PNG inside the .ico, as Windows expects; the
# smaller ones are stored as bitmaps, which every Windows version reads.
list(REMOVE_ITEM olven_icon_pngs ${olven_package_dir}/icon-256.png)
add_custom_command(
  OUTPUT ${OLVEN_WINDOWS_ICON}
  COMMAND ${OLVEN_ICOTOOL} --create --output=${OLVEN_WINDOWS_ICON} ${olven_icon_pngs}
          --raw=${olven_package_dir}/icon-256.png
  DEPENDS ${olven_icon_pngs} ${olven_package_dir}/icon-256.png
  COMMENT "Making the Windows icon"
  VERBATIM)
add_custom_target(olven_windows_icon ALL DEPENDS ${OLVEN_WINDOWS_ICON})
