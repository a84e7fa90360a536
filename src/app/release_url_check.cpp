// tavrin-release-url-check: whether installations would take a package
// from an address, judged by the updater's own rule, so that
// scripts/package refuses to publish a release that every installation
// would refuse (or could not even ask for).
//
//   tavrin-release-url-check PACKAGE_URL [ENDPOINT]
//
// Status 0 when the updater approves PACKAGE_URL, on ENDPOINT's host when
// an endpoint is given; 1 with the reason on standard error when not; 2 on
// wrong use.

#include "updates/update_url.h"

#include <iostream>
#include <string>
#include <string_view>

namespace {

constexpr int k_refused_exit = 1;
constexpr int k_usage_exit = 2;

int refuse(std::string_view reason)
{
    std::cerr << reason << '\n';
    return k_refused_exit;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: tavrin-release-url-check PACKAGE_URL [ENDPOINT]\n";
        return k_usage_exit;
    }
    std::string_view const package_url { argv[1] };
    std::string_view const endpoint_text { argc == 3 ? argv[2] : "" };

    auto const package = tavrin::updates::validate_update_endpoint(package_url);
    if (!package) {
        return refuse(std::string { "the package URL " } + std::string { package_url }
            + " is refused: " + std::string { package.error() });
    }
    if (endpoint_text.empty()) {
        return 0;
    }
    auto const endpoint = tavrin::updates::validate_update_endpoint(endpoint_text);
    if (!endpoint) {
        return refuse(std::string { "the update endpoint " } + std::string { endpoint_text }
            + " is refused: " + std::string { endpoint.error() });
    }
    if (!tavrin::updates::same_host(*package, *endpoint->host())) {
        return refuse(std::string { "the package URL is on " } + *package->host() + ", but the update endpoint "
            + std::string { endpoint_text } + " is on " + *endpoint->host()
            + "; installations take packages only from the endpoint's host");
    }
    return 0;
}
