// Copies the engine's public header next to the archive so the C++ build
// compiles against the exact header of the engine it links.
use std::{env, fs, path::PathBuf};

fn main() {
    let include = PathBuf::from(env::var("DEP_SQLITE3_INCLUDE").expect("libsqlite3-sys announces its include folder"));
    let out = match env::var("TAVRIN_SQLCIPHER_HEADER_DIR") {
        Ok(dir) => PathBuf::from(dir),
        Err(_) => PathBuf::from(env::var("OUT_DIR").unwrap()).join("include"),
    };
    fs::create_dir_all(&out).expect("header folder can be created");
    fs::copy(include.join("sqlite3.h"), out.join("sqlite3.h")).expect("sqlite3.h can be copied");
    println!("cargo:rerun-if-env-changed=TAVRIN_SQLCIPHER_HEADER_DIR");
    println!("cargo:rerun-if-changed=build.rs");
}
