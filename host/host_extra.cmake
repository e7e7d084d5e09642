# Components of the host that need libraries beyond the core's.

# HTTP network manager (net/http_net.cpp): cpp-httplib. Debian's package is not
# header-only and must be compiled with exactly the defines its pkg-config file
# gives; the imported target carries them to everything that includes it.
pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(zdgxhl_host PUBLIC PkgConfig::CPPHTTPLIB)
