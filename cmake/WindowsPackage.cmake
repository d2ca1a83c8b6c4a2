# What the Windows zip and installer carry besides the programs, installed
# beside the programs' bin folder by `cmake --install` (scripts/package-windows.sh
# stages that install): the README, the licence, the copyright file with the
# licences of what the programs link statically, and the changelog, named as
# Windows users open them; and the program icon, which the installer uses for
# itself, the shortcut and the file type.
include(${PROJECT_SOURCE_DIR}/cmake/DocFiles.cmake)

set(olven_package_dir ${CMAKE_BINARY_DIR}/packaging)
olven_configure_doc_files(${olven_package_dir})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${olven_package_dir}/copyright DESTINATION . RENAME COPYRIGHT.txt)
install(FILES ${olven_package_dir}/changelog DESTINATION . RENAME CHANGELOG.txt)

# The viewer's icon (src/viewer/win32), beside the programs as in the install folder.
install(FILES ${OLVEN_WINDOWS_ICON} DESTINATION .)
