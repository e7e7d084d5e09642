# Components of the host that need libraries beyond the core's.

# HTTP network manager (net/http_net.cpp): cpp-httplib. Debian's package is not
# header-only and must be compiled with exactly the defines its pkg-config file
# gives; the imported target carries them to everything that includes it.
pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(zdgxhl_host PUBLIC PkgConfig::CPPHTTPLIB)

# Spreadsheets (excel/) and printing (print/): liborcus reads xlsx, ods and csv,
# freexl legacy xls, libxlsxwriter writes xlsx; cairo and pango render the PDF.
# liborcus' spreadsheet-model .pc names a missing include folder, so its
# imported target cannot be used: include dirs and link flags by hand (public,
# so that tests can read saved workbooks back with liborcus itself).
pkg_check_modules(ORCUS REQUIRED liborcus-0.17 liborcus-spreadsheet-model-0.17)
pkg_check_modules(FREEXL REQUIRED IMPORTED_TARGET freexl)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo cairo-pdf)
# expat: the streaming reading of long xlsx import files (excel/xlsx_rows.cpp).
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
target_include_directories(zdgxhl_host SYSTEM PUBLIC ${ORCUS_INCLUDE_DIRS})
target_link_libraries(zdgxhl_host PRIVATE ${ORCUS_LINK_LIBRARIES} PkgConfig::FREEXL PkgConfig::XLSXWRITER
                                          PkgConfig::PANGOCAIRO PkgConfig::EXPAT)

# The spreadsheet templates, made from the descriptions in data/templates by
# zdgxhl_mktemplates, and the report files of data/reports, both into the
# build's host data folder (build/host/data/{templates,reports}).
set(ZDGXHL_HOST_BUILD_DATA ${CMAKE_BINARY_DIR}/host/data)
if(ZDGXHL_INSTALLED_PATHS)
  # An installed tree keeps them in share/zdgxhl/built (see the top CMakeLists.txt).
  target_compile_definitions(zdgxhl_host PRIVATE ZDGXHL_HOST_BUILD_DATA_DIR="${CMAKE_INSTALL_PREFIX}/share/zdgxhl/built")
else()
  target_compile_definitions(zdgxhl_host PRIVATE ZDGXHL_HOST_BUILD_DATA_DIR="${ZDGXHL_HOST_BUILD_DATA}")
endif()
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/mktemplates_main.cpp CONTENT
     "#include \"excel/templates.h\"\nint main(int argc, char** argv) { return zhost::excel::MakeTemplatesMain(argc, argv); }\n")
add_executable(zdgxhl_mktemplates ${CMAKE_CURRENT_BINARY_DIR}/mktemplates_main.cpp)
target_link_libraries(zdgxhl_mktemplates PRIVATE zdgxhl_host)
file(GLOB ZDGXHL_HOST_FILE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/templates/*.txt
     ${CMAKE_CURRENT_SOURCE_DIR}/data/reports/*)
add_custom_command(
  OUTPUT ${ZDGXHL_HOST_BUILD_DATA}/host_files.stamp
  COMMAND zdgxhl_mktemplates ${CMAKE_CURRENT_SOURCE_DIR}/data/templates ${ZDGXHL_HOST_BUILD_DATA}/templates
          ${CMAKE_CURRENT_SOURCE_DIR}/data/reports ${ZDGXHL_HOST_BUILD_DATA}/reports
  COMMAND ${CMAKE_COMMAND} -E touch ${ZDGXHL_HOST_BUILD_DATA}/host_files.stamp
  DEPENDS zdgxhl_mktemplates ${ZDGXHL_HOST_FILE_SOURCES}
  COMMENT "Spreadsheet templates and report files"
  VERBATIM)
add_custom_target(zdgxhl_host_files ALL DEPENDS ${ZDGXHL_HOST_BUILD_DATA}/host_files.stamp)
