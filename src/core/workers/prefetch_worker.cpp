#include "base/try.h"
#include "core/workers/mail_workers.h"
#include "provider/body_fetch.h"
#include "provider/provider_error.h"

namespace tavrin::core {

std::expected<std::vector<FetchedBody>, host::CommandFailure> prefetch_bodies_worker(
    mail::AccountConfig account, std::vector<mail::Header> candidates, PauseFlag pause, provider::ImapTimeLimits limits)
{
    auto session = TRY(open_mail_session(account, limits));

    std::vector<FetchedBody> fetched;
    for (auto& candidate : candidates) {
        // Checked between bodies: a pause lets the body in flight finish.
        if (pause->load()) {
            break;
        }
        // One unreadable message must not cost the others their prefetch.
        if (auto body = provider::fetch_body(session, candidate)) {
            fetched.emplace_back(std::move(candidate), std::move(*body));
        }
    }
    return fetched;
}

} // namespace tavrin::core
