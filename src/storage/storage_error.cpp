/*
 * Builds each StorageError kind. Only database carries an engine code, and the other kinds set it
 * to 0. Only database and invalid_key carry a message; no_row and refused leave it empty.
 */
#include "storage/storage_error.h"

#include <utility>

namespace tavrin::storage {

StorageError StorageError::database(int code, std::string message)
{
    return StorageError { StorageErrorKind::Database, code, std::move(message) };
}

StorageError StorageError::no_row()
{
    return StorageError { StorageErrorKind::NoRow, 0, {} };
}

StorageError StorageError::refused()
{
    return StorageError { StorageErrorKind::Refused, 0, {} };
}

StorageError StorageError::invalid_key()
{
    return StorageError { StorageErrorKind::InvalidKey, 0, std::string { k_invalid_key_text } };
}

} // namespace tavrin::storage
