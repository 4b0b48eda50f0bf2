# Every third-party library, found once, under one target name each.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(tomlplusplus REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(libzip REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(GTest REQUIRED)
include(GoogleTest)
if(TESSALINE_BENCH)
  find_package(benchmark REQUIRED)
endif()
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# The Linux stand-in of the system's DNS-SD service talks to avahi-daemon.
pkg_check_modules(AVAHI_CLIENT REQUIRED IMPORTED_TARGET avahi-client)

# Standalone Asio is header-only; coroutines need nothing more from g++ 12 in C++23 mode. Asio decides whether to
# allocate with aligned_alloc from a libstdc++ macro that only some headers bring in, so a file that includes Asio
# first would compile its allocator differently from the others (memory from aligned_alloc given back with
# operator delete); the choice is made once for every file here.
add_library(tessaline_asio INTERFACE)
target_compile_definitions(tessaline_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED ASIO_HAS_STD_ALIGNED_ALLOC=1)
target_link_libraries(tessaline_asio INTERFACE Threads::Threads)

# toml++ is used as Debian's shared library across the whole build (never mixed with header-only).
add_library(tessaline_toml INTERFACE)
target_link_libraries(tessaline_toml INTERFACE tomlplusplus::tomlplusplus)

add_library(tessaline_httplib INTERFACE)
target_compile_definitions(tessaline_httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT)
target_link_libraries(tessaline_httplib INTERFACE PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
