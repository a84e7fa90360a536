/*
 * Builds the failures the mail commands answer with. Every storage-side cause shares the one
 * storage text, and each failure carries a cause for the log made of a source, a kind, a code and
 * a message taken from the failure it came from.
 */
#include "core/failure_texts.h"

#include "base/enum_names.h"
#include "host/runtime.h"

namespace tavrin::core {

host::CommandFailure storage_unavailable_from_lock(host::LockFailed)
{
    // A failed lock reports only that the mutex was marked, so its code is 0 and its message is
    // empty.
    return { k_storage_unavailable, { "state lock", "marked by an earlier failure", 0, {} } };
}

host::CommandFailure storage_unavailable_from_error(storage::StorageError const& error)
{
    return { k_storage_unavailable, { "storage", base::enum_name(error.kind), error.code, error.message } };
}

host::CommandFailure storage_unavailable_from_credentials(CredentialError error)
{
    return { k_storage_unavailable,
        { "credential store", base::enum_name(error.kind), error.code, credential_error_text(error) } };
}

host::CommandFailure storage_unavailable_from_task(host::TaskFailed const& failed)
{
    // The task's own cause is passed on as it is; only the page text is set.
    return { k_storage_unavailable, failed.cause };
}

host::CommandFailure storage_unavailable_from_exception(std::exception_ptr const& exception)
{
    return { k_storage_unavailable, host::exception_cause(exception) };
}

host::CommandFailure provider_failure(provider::ProviderError error)
{
    return { provider::provider_error_text(error), { "provider", base::enum_name(error), 0, {} } };
}

} // namespace tavrin::core
