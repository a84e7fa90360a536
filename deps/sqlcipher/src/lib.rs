//! This crate exists only to compile the SQLCipher amalgamation bundled with
//! `libsqlite3-sys` and hand its C symbols to the C++ core through one static
//! archive. It has no Rust API of its own.

// Referencing the crate keeps its native archive (the engine) in our output.
pub use libsqlite3_sys::sqlite3_libversion as _engine_version;
