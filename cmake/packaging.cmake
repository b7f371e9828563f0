# The Debian package of QDX Desktop: the program, its desktop entry (which also registers the
# program for qdx:// links), the application icon in the hicolor theme, the program's resource
# directory, the AppStream metainfo, a manual page and the Debian documentation files. `cpack` in a build tree makes
# qdx-desktop_<version>_<arch>.deb; tools/package does it on the release build. The staged copy of
# the program gets the package-kind marker DEB before it is packed, so `bundle_type` answers "deb"
# from the installed program.
if(NOT QDX_WITH_GTK)
    return()
endif()


set(QDX_APP_ID "org.qadrix.desktop")
# The program gives its windows the application id as both parts of WM_CLASS (and as the Wayland
# app id). Desktops match StartupWMClass against the class to tie the window to this entry.
set(QDX_WM_CLASS ${QDX_APP_ID})
# The date of the release of PROJECT_VERSION, for the AppStream metainfo.
set(QDX_RELEASE_DATE "2026-12-16")

set(qdx_packaging_dir ${CMAKE_BINARY_DIR}/packaging)
set(qdx_icon_sizes 32 128 256)
string(REPLACE ";" ", " qdx_icon_sizes_text "${qdx_icon_sizes}")

# Build-time tools: the icon export and the package-kind marker writer.
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
add_executable(qdx-export-icons packaging/export_icons.cpp context/default_window_icon.cpp)
target_include_directories(qdx-export-icons PRIVATE ${QDX_SOURCE_ROOT})
target_link_libraries(qdx-export-icons PRIVATE PkgConfig::GDK_PIXBUF)
corvane_warnings(qdx-export-icons)

add_executable(qdx-mark-bundle-type packaging/mark_bundle_type.cpp)
corvane_warnings(qdx-mark-bundle-type)

set(qdx_icon_files)
foreach(size IN LISTS qdx_icon_sizes)
    list(APPEND qdx_icon_files ${qdx_packaging_dir}/icons/${size}x${size}/apps/${QDX_APP_ID}.png)
endforeach()
add_custom_command(OUTPUT ${qdx_icon_files}
    COMMAND qdx-export-icons ${qdx_packaging_dir}/icons ${qdx_icon_sizes}
    DEPENDS qdx-export-icons
    COMMENT "Drawing the application icon at ${qdx_icon_sizes_text} pixels"
    VERBATIM)

configure_file(packaging/${QDX_APP_ID}.desktop.in ${qdx_packaging_dir}/${QDX_APP_ID}.desktop @ONLY)
configure_file(packaging/${QDX_APP_ID}.metainfo.xml.in ${qdx_packaging_dir}/${QDX_APP_ID}.metainfo.xml @ONLY)
configure_file(packaging/qdx-desktop.1 ${qdx_packaging_dir}/qdx-desktop.1 @ONLY)
configure_file(packaging/changelog ${qdx_packaging_dir}/changelog COPYONLY)

# Debian wants the manual page and the changelog compressed at the highest level, without a
# timestamp in the gzip header.
set(qdx_compressed_files)
foreach(file qdx-desktop.1 changelog)
    add_custom_command(OUTPUT ${qdx_packaging_dir}/${file}.gz
        COMMAND gzip -9nkf ${qdx_packaging_dir}/${file}
        DEPENDS ${qdx_packaging_dir}/${file}
        VERBATIM)
    list(APPEND qdx_compressed_files ${qdx_packaging_dir}/${file}.gz)
endforeach()

add_custom_target(qdx-package-files ALL DEPENDS ${qdx_icon_files} ${qdx_compressed_files} qdx-mark-bundle-type)

# The program itself is installed by app/CMakeLists.txt (bin/qdx-desktop, libexec/qdx-desktop/qdx-desktop-ui).
install(FILES ${qdx_packaging_dir}/${QDX_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${qdx_packaging_dir}/${QDX_APP_ID}.metainfo.xml DESTINATION share/metainfo)
foreach(size IN LISTS qdx_icon_sizes)
    install(FILES ${qdx_packaging_dir}/icons/${size}x${size}/apps/${QDX_APP_ID}.png
        DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
# The program's resource directory (the path family's `resolve_directory` 11, found from the
# program's folder as ../share/qdx-desktop): the application icon, which a page can name by path,
# as a notification's icon say.
install(FILES ${qdx_packaging_dir}/icons/256x256/apps/${QDX_APP_ID}.png
    DESTINATION share/qdx-desktop)
install(FILES ${qdx_packaging_dir}/qdx-desktop.1.gz DESTINATION share/man/man1)
install(FILES packaging/copyright ${qdx_packaging_dir}/changelog.gz DESTINATION share/doc/qdx-desktop)

# The marker step, run by cpack on the staged files before it packs them.
set(QDX_MARK_BUNDLE_TYPE $<TARGET_FILE:qdx-mark-bundle-type>)
configure_file(packaging/mark_staged_program.cmake.in ${qdx_packaging_dir}/mark_staged_program.cmake.in @ONLY)
file(GENERATE OUTPUT ${qdx_packaging_dir}/mark_staged_program.cmake
    INPUT ${qdx_packaging_dir}/mark_staged_program.cmake.in)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "qdx-desktop")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Qadrix")
set(CPACK_PACKAGE_CONTACT "QDX Desktop developers <desktop@qadrix.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "QDX WA Gateway in a window of its own")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${qdx_packaging_dir}/mark_staged_program.cmake)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# CPack puts the summary on the first line itself; this is the extended description under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "QDX Desktop opens the QDX WA Gateway in one window of its own. The gateway's
page can show native notifications, and qdx:// links open in the application.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The marker tool's test runs with the unit tests. The package test (ctest -L package) builds the
# package with cpack; it is off by default because it takes a while, and tools/test-package turns it on.
option(QDX_PACKAGE_TESTS "Define the package test (label package), which builds and checks the .deb" OFF)
if(QDX_BUILD_TESTS OR QDX_PACKAGE_TESTS)
    enable_testing()
    add_subdirectory(tests/package)
endif()
