# Builds the encrypted SQLite engine with cargo (deps/sqlcipher) and exposes
# it as the target tavrin::sqlcipher: the static archive, its own sqlite3.h,
# and the system libcrypto it was compiled against.
find_program(CARGO_EXECUTABLE cargo HINTS "$ENV{HOME}/.cargo/bin" REQUIRED)

set(_crate "${PROJECT_SOURCE_DIR}/deps/sqlcipher")
set(_out "${CMAKE_BINARY_DIR}/sqlcipher")
set(_archive "${_out}/target/release/libtavrin_sqlcipher.a")
set(_header_dir "${_out}/include")

add_custom_command(
  OUTPUT "${_archive}" "${_header_dir}/sqlite3.h"
  COMMAND ${CMAKE_COMMAND} -E env
          "TAVRIN_SQLCIPHER_HEADER_DIR=${_header_dir}"
          "CARGO_TARGET_DIR=${_out}/target"
          "${CARGO_EXECUTABLE}" build --release --locked --quiet
          --manifest-path "${_crate}/Cargo.toml"
  DEPENDS "${_crate}/Cargo.toml" "${_crate}/Cargo.lock" "${_crate}/build.rs" "${_crate}/src/lib.rs"
  COMMENT "Building SQLCipher 4 with cargo"
  VERBATIM)
add_custom_target(tavrin_sqlcipher_build DEPENDS "${_archive}" "${_header_dir}/sqlite3.h")

file(MAKE_DIRECTORY "${_header_dir}")
add_library(tavrin_sqlcipher INTERFACE)
add_dependencies(tavrin_sqlcipher tavrin_sqlcipher_build)
target_include_directories(tavrin_sqlcipher SYSTEM INTERFACE "${_header_dir}")
target_compile_definitions(tavrin_sqlcipher INTERFACE SQLITE_HAS_CODEC)
target_link_libraries(tavrin_sqlcipher INTERFACE "${_archive}" OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS} m)
add_library(tavrin::sqlcipher ALIAS tavrin_sqlcipher)
