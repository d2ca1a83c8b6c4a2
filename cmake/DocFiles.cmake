# The copyright file and the changelog that every package of the project
# carries: the Debian package below share/doc, the Windows zip and installer
# beside the programs. The licence's holder and text are read from LICENSE,
# so that the copyright file can never state another licence than the
# project's.
set(OLVEN_HOMEPAGE "https://olven.example/pak-viewer"
    CACHE STRING "Project home page: the AppStream metadata's link and screenshot, the package's Homepage")

function(olven_configure_doc_files DIR)
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE licence_lines)
  set(OLVEN_COPYRIGHT)
  set(OLVEN_EXPAT_TEXT)
  set(body FALSE)
  foreach(line IN LISTS licence_lines)
    if(line MATCHES "^Copyright \\(c\\) (.+)$")
      set(OLVEN_COPYRIGHT "${CMAKE_MATCH_1}")
      set(body TRUE)
    elseif(body)
      # The machine-readable format indents the text and writes an empty
      # line as a lone dot.
      if(line STREQUAL "")
        string(APPEND OLVEN_EXPAT_TEXT " .\n")
      else()
        string(APPEND OLVEN_EXPAT_TEXT " ${line}\n")
      endif()
    endif()
  endforeach()
  if(NOT OLVEN_COPYRIGHT)
    message(FATAL_ERROR "LICENSE has no \"Copyright (c) YEARS HOLDER\" line")
  endif()
  # The text starts after the empty line below the copyright line.
  string(REGEX REPLACE "^ \\.\n" "" OLVEN_EXPAT_TEXT "${OLVEN_EXPAT_TEXT}")
  string(REGEX REPLACE "\n$" "" OLVEN_EXPAT_TEXT "${OLVEN_EXPAT_TEXT}")
  execute_process(COMMAND date -u -R -d "${OLVEN_RELEASE_DATE}" OUTPUT_VARIABLE OLVEN_RELEASE_DATE_RFC2822
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  configure_file(${PROJECT_SOURCE_DIR}/data/doc/copyright.in ${DIR}/copyright @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/data/doc/changelog.in ${DIR}/changelog @ONLY)
endfunction()
