#include "core/failure_texts.h"

#include "core/runtime.h"

namespace tavrin::core {

CommandFailure storage_unavailable_from_lock(LockFailed)
{
    return {k_storage_unavailable, {"state lock", "marked by an earlier failure", 0, {}}};
}

CommandFailure storage_unavailable_from_error(storage::StorageError const& error)
{
    return {k_storage_unavailable,
            {"storage", storage::storage_error_kind_name(error.kind), error.code, error.message}};
}

CommandFailure storage_unavailable_from_credentials(CredentialError error)
{
    return {k_storage_unavailable,
            {"credential store", credential_failure_name(error.kind), error.code, credential_error_text(error)}};
}

CommandFailure storage_unavailable_from_task(TaskFailed const& failed)
{
    return {k_storage_unavailable, failed.cause};
}

CommandFailure storage_unavailable_from_exception(std::exception_ptr const& exception)
{
    return {k_storage_unavailable, exception_cause(exception)};
}

CommandFailure provider_failure(provider::ProviderError error)
{
    return {provider::provider_error_text(error), {"provider", provider::provider_error_name(error), 0, {}}};
}

} // namespace tavrin::core
