# The program's icon: one SVG drawn for the viewer, rendered at build time to
# the PNG sizes desktops look for. The PNGs are compiled into TARGET as Qt
# resources (":/icons/NxN.png", initialised by Q_INIT_RESOURCE(olven_icons))
# for the window, and installed with the SVG into
# the hicolor theme for the menu entry and the file type.
set(OLVEN_ICON_SIZES 16 32 48 64 128 256)

function(olven_add_program_icon TARGET)
  find_program(OLVEN_RSVG_CONVERT rsvg-convert)
  if(NOT OLVEN_RSVG_CONVERT)
    message(FATAL_ERROR "rsvg-convert not found (Debian package librsvg2-bin): it renders the viewer's icon")
  endif()
  set(svg ${PROJECT_SOURCE_DIR}/data/icons/${OLVEN_DESKTOP_ID}.svg)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/icons)
  set(pngs)
  set(qrc "<RCC>\n  <qresource prefix=\"/icons\">\n")
  foreach(size IN LISTS OLVEN_ICON_SIZES)
    set(png ${dir}/${size}x${size}.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${OLVEN_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${svg}
      DEPENDS ${svg}
      COMMENT "Rendering the ${size}x${size} icon"
      VERBATIM)
    list(APPEND pngs ${png})
    string(APPEND qrc "    <file>${size}x${size}.png</file>\n")
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${OLVEN_DESKTOP_ID}.png)
  endforeach()
  install(FILES ${svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  string(APPEND qrc "  </qresource>\n</RCC>\n")
  # A plain resource source rather than a resource target: the library stays
  # one static library that the tests and benchmarks link as it is.
  file(CONFIGURE OUTPUT ${dir}/olven_icons.qrc CONTENT "${qrc}")
  qt_add_resources(sources ${dir}/olven_icons.qrc)
  target_sources(${TARGET} PRIVATE ${sources})
endfunction()
