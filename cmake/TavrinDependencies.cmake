# Every third-party library the core links, found once here so each module
# links the same imported targets.
find_package(PkgConfig REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

# GLib's structured log is the program's one log.
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(GTK3 IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT IMPORTED_TARGET webkit2gtk-4.1)
# Exports a GTK menu over D-Bus for the desktop's notification area.
pkg_check_modules(DBUSMENU IMPORTED_TARGET dbusmenu-gtk3-0.4)

# libetpan ships no pkg-config file.
find_path(ETPAN_INCLUDE_DIR libetpan/libetpan.h REQUIRED)
find_library(ETPAN_LIBRARY etpan REQUIRED)
add_library(tavrin_etpan INTERFACE)
target_include_directories(tavrin_etpan SYSTEM INTERFACE "${ETPAN_INCLUDE_DIR}")
target_link_libraries(tavrin_etpan INTERFACE "${ETPAN_LIBRARY}")
add_library(tavrin::etpan ALIAS tavrin_etpan)

# curl: the headers come from the GnuTLS-flavoured dev package (libetpan's
# dev package requires it), the library linked is the OpenSSL build.
find_path(CURL_INCLUDE_DIR curl/curl.h REQUIRED)
find_library(CURL_OPENSSL_LIBRARY NAMES libcurl.so.4 REQUIRED NO_CACHE)
add_library(tavrin_curl INTERFACE)
target_include_directories(tavrin_curl SYSTEM INTERFACE "${CURL_INCLUDE_DIR}")
target_link_libraries(tavrin_curl INTERFACE "${CURL_OPENSSL_LIBRARY}")
add_library(tavrin::curl ALIAS tavrin_curl)

# Asio is header-only (standalone, not Boost).
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(tavrin_asio INTERFACE)
target_include_directories(tavrin_asio SYSTEM INTERFACE "${ASIO_INCLUDE_DIR}")
target_compile_definitions(tavrin_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
# Asio 1.22 offers co_await under clang only with the coroutine TS header,
# which libstdc++ does not have; clang 19 has the standard coroutines.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_definitions(tavrin_asio INTERFACE ASIO_HAS_CO_AWAIT=1 ASIO_HAS_STD_COROUTINE=1)
endif()
target_link_libraries(tavrin_asio INTERFACE Threads::Threads)
add_library(tavrin::asio ALIAS tavrin_asio)
