#pragma once
// GMime's one-time library start-up. Every use of GMime goes through
// ensure_gmime_ready() first; its objects are held by base::GObjectPtr.

namespace tavrin::provider {

// g_mime_init is not safe to race; this runs it once per process.
void ensure_gmime_ready();

} // namespace tavrin::provider
