// The page's permission set as the program builds it: the catalogue of the
// shell's component operations, the table the main window's capability
// resolves to, and the authority's routing of calls.

#include "app/shell_config.h"
#include "shell/components/component_operations.h"
#include "shell/page/page_scheme.h"
#include "shell/permissions/call_authority.h"
#include "shell/permissions/permission_table.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace tavrin::shell {
namespace {

// Built once on the first call and kept in a function-local static, so every test in the file
// reads the same permission set, and the returned reference stays valid.
PermissionSet const& program_permissions()
{
    static AppContext const context = generated_context(AssetMap(k_page_assets));
    return context.permissions;
}

// Strips the part after the last '/', so "windows.title/permit" becomes "windows.title"; an id
// with no '/' is kept whole, because rfind gives npos.
std::vector<std::string> operations_of(std::vector<std::string> const& permission_ids)
{
    std::vector<std::string> names;
    for (std::string const& id : permission_ids) {
        names.push_back(id.substr(0, id.rfind('/')));
    }
    return names;
}

// Expected size of one component's catalogue entry: its number of operations, and how many of them
// its default set holds.
struct ComponentCounts {
    char const* component;
    std::size_t operations;
    std::size_t defaults;
};

// Listed in catalogue order, after the umbrella entry. The operations add up to 169, and the
// defaults other than updates add up to 92 (8+4+5+22+8+1+12+4+28), the size of the main window's
// resolved grant table.
constexpr ComponentCounts k_counts[] = {
    { "application", 16, 8 },
    { "events", 4, 4 },
    { "images", 5, 5 },
    { "menus", 22, 22 },
    { "paths", 8, 8 },
    { "resources", 1, 1 },
    { "status_icons", 12, 12 },
    { "views", 18, 4 },
    { "windows", 79, 28 },
    { "updates", 4, 4 },
};

TEST(PermissionSet, CatalogueHasEveryComponentInOrderWithItsCountsAndDefaultSet)
{
    auto const& entries = program_permissions().catalogue.entries();
    // One umbrella entry first, then one entry for each component row: 11 entries in all.
    ASSERT_EQ(entries.size(), 1 + std::size(k_counts));

    // The umbrella "shell" has no permissions of its own; its defaults are the default sets of
    // every component except updates.
    CatalogueEntry const& umbrella = entries.front();
    EXPECT_EQ(umbrella.component, "shell");
    EXPECT_TRUE(umbrella.permissions.empty());
    std::vector<std::string> core_sets;
    for (ComponentCounts const& counts : k_counts) {
        if (std::string_view(counts.component) != "updates") {
            core_sets.push_back(std::string(counts.component) + "/defaults");
        }
    }
    EXPECT_EQ(umbrella.defaults, core_sets);

    std::size_t operations = 0;
    std::size_t permissions = 0;
    for (std::size_t i = 0; i < std::size(k_counts); ++i) {
        // Entries are offset by one to skip the umbrella.
        CatalogueEntry const& entry = entries[i + 1];
        ComponentCounts const& counts = k_counts[i];
        SCOPED_TRACE(counts.component);
        EXPECT_EQ(entry.component, counts.component);
        EXPECT_EQ(entry.default_set, std::string(counts.component) + "/defaults");
        // Each operation has exactly two permissions, a permit and a refuse; windows, with 79
        // operations, has 158.
        ASSERT_EQ(entry.permissions.size(), 2 * counts.operations);
        EXPECT_EQ(entry.defaults.size(), counts.defaults);
        EXPECT_TRUE(std::ranges::is_sorted(entry.defaults));

        // Every permit, by name, then every refuse in the same order; each
        // names exactly one operation of this component.
        auto const half = static_cast<std::ptrdiff_t>(counts.operations);
        // Permits fill the first half and refuses the second; for events, with 4 operations, these
        // are entries 0 to 3 and 4 to 7.
        std::vector<Permission> const permits(entry.permissions.begin(), entry.permissions.begin() + half);
        std::vector<Permission> const refuses(entry.permissions.begin() + half, entry.permissions.end());
        EXPECT_TRUE(std::ranges::is_sorted(permits, {}, &Permission::operation));
        // The refuses are compared operation by operation with the permits, so both halves list
        // the same operations in the same sorted order.
        EXPECT_TRUE(std::ranges::equal(permits, refuses, {}, &Permission::operation, &Permission::operation));
        std::set<std::string> distinct;
        for (Permission const& permit : permits) {
            EXPECT_EQ(permit.kind, PermissionKind::Permit);
            EXPECT_EQ(permit.id, permit.operation + "/permit");
            EXPECT_TRUE(permit.operation.starts_with(std::string(counts.component) + "."));
            distinct.insert(permit.operation);
        }
        for (Permission const& refuse : refuses) {
            EXPECT_EQ(refuse.kind, PermissionKind::Refuse);
            EXPECT_EQ(refuse.id, refuse.operation + "/refuse");
        }
        // As many distinct names as operations means no operation appears twice among the permits.
        EXPECT_EQ(distinct.size(), counts.operations);
        // Each default id must name an operation of this same component.
        for (std::string const& name : operations_of(entry.defaults)) {
            EXPECT_TRUE(distinct.contains(name)) << name;
        }
        operations += counts.operations;
        permissions += entry.permissions.size();
    }
    // 169 operations with two permissions each: 338.
    EXPECT_EQ(operations, 169U);
    EXPECT_EQ(permissions, 338U);
}

TEST(PermissionSet, DefaultSetsHoldTheQueriesAndNothingThatChangesAWindowOrEndsTheProgram)
{
    PermissionCatalogue const& catalogue = program_permissions().catalogue;
    auto defaults_of = [&](std::string const& component) {
        // Converted to a set so that the comparisons below ignore order.
        auto const names = operations_of(catalogue.find_default_set(component + "/defaults")->defaults);
        return std::set<std::string>(names.begin(), names.end());
    };
    EXPECT_EQ(defaults_of("application"),
        (std::set<std::string> { "application.add_listener", "application.identifier", "application.multiple_windows",
            "application.name", "application.package_kind", "application.remove_listener", "application.shell_version",
            "application.version" }));
    EXPECT_EQ(defaults_of("views"),
        (std::set<std::string> { "views.list", "views.position", "views.size", "views.toggle_inspector" }));
    EXPECT_EQ(defaults_of("resources"), (std::set<std::string> { "resources.close" }));
    EXPECT_EQ(defaults_of("paths"),
        (std::set<std::string> { "paths.basename", "paths.dirname", "paths.extname", "paths.folder",
            "paths.is_absolute", "paths.join", "paths.normalize", "paths.resolve" }));

    // The window's default set: its queries and the drag area's maximize
    // toggle, and no operation that makes, ends or changes a window.
    for (std::string const& name : defaults_of("windows")) {
        // Drops the "windows." prefix: "windows.inner_size" becomes "inner_size", which counts as
        // a query through its "_size" ending.
        std::string const operation = name.substr(std::string("windows.").size());
        bool const query = operation == "list" || operation == "title" || operation == "scale_factor"
            || operation == "theme" || operation == "cursor_position" || operation == "monitors"
            || operation.starts_with("is_") || operation.ends_with("_position") || operation.ends_with("_size")
            || operation.ends_with("_monitor") || operation == "monitor_at_point";
        // double_click_maximize is the only operation allowed in the default set that is not a
        // query.
        EXPECT_TRUE(query || operation == "double_click_maximize") << name;
    }
    std::set<std::string> const windows = defaults_of("windows");
    for (char const* changing : { "windows.set_title", "windows.close", "windows.destroy", "windows.create",
             "windows.hide", "windows.maximize", "windows.move", "windows.resize" }) {
        // Each changing operation is first shown to exist in the catalogue, so its absence from
        // the defaults is not due to a misspelled name.
        EXPECT_TRUE(catalogue.has_operation(changing)) << changing;
        EXPECT_FALSE(windows.contains(changing)) << changing;
    }
    // These only have to exist: the previous assertions keep them out of the application and views
    // default sets.
    for (char const* ending :
        { "application.exit", "application.restart", "application.hide", "views.create", "views.close" }) {
        EXPECT_TRUE(catalogue.has_operation(ending)) << ending;
    }
}

TEST(PermissionSet, MainWindowResolvesToTheCoreDefaultsOnlyWithNoDenials)
{
    PermissionSet const& permissions = program_permissions();
    // A single capability: the window pattern "main" with only the umbrella default set, so
    // nothing of updates is included.
    ASSERT_EQ(permissions.capabilities.size(), 1U);
    EXPECT_EQ(permissions.capabilities.front().windows.text(), "main");
    EXPECT_EQ(permissions.capabilities.front().permissions, std::vector<std::string> { "shell/defaults" });

    ResolvedTable const& table = permissions.table;
    // 92 grants, the sum of the default counts of every component except updates.
    EXPECT_EQ(table.grants.size(), 92U);
    EXPECT_TRUE(table.denials.empty());
    EXPECT_TRUE(std::ranges::is_sorted(table.grants, {}, &GrantRecord::operation));

    // Expected grants come from the catalogue's default sets, excluding shell and updates, and are
    // sorted to match the order of the sorted grant table.
    std::vector<std::string> expected;
    for (CatalogueEntry const& entry : permissions.catalogue.entries()) {
        if (entry.component != "shell" && entry.component != "updates") {
            auto const names = operations_of(entry.defaults);
            expected.insert(expected.end(), names.begin(), names.end());
        }
    }
    std::ranges::sort(expected);
    std::vector<std::string> granted;
    for (GrantRecord const& grant : table.grants) {
        EXPECT_EQ(grant.windows.text(), "main") << grant.operation;
        // Each grant is limited to the program's own origin; the route cases below show that a
        // page from anywhere else is refused.
        EXPECT_EQ(grant.origins, Origins::OwnOnly) << grant.operation;
        EXPECT_FALSE(grant.operation.starts_with("updates.")) << grant.operation;
        granted.push_back(grant.operation);
    }
    EXPECT_EQ(granted, expected);
}

// One routing case: the call name, the calling window's label, whether the page is of the
// program's own origin, and the route the authority must choose.
struct RouteCase {
    char const* name;
    char const* window;
    bool own_origin;
    CallRoute route;
};

// "main2" shows that the pattern matches the whole label and not a prefix. Names not in the
// catalogue, including a longer name, an unknown operation and a different capital letter, go to
// the program's dispatcher whatever their window or origin.
constexpr RouteCase k_routes[] = {
    { "windows.title", "main", true, CallRoute::Component },
    { "windows.inner_size", "main", true, CallRoute::Component },
    { "windows.double_click_maximize", "main", true, CallRoute::Component },
    { "windows.set_title", "main", true, CallRoute::Refused },
    { "windows.close", "main", true, CallRoute::Refused },
    { "views.create", "main", true, CallRoute::Refused },
    { "application.exit", "main", true, CallRoute::Refused },
    { "updates.check", "main", true, CallRoute::Refused },
    { "updates.download_and_install", "main", true, CallRoute::Refused },
    // Another window, or a page from anywhere else, has no grant at all.
    { "windows.title", "second", true, CallRoute::Refused },
    { "windows.title", "main2", true, CallRoute::Refused },
    { "windows.title", "main", false, CallRoute::Refused },
    { "events.listen", "main", false, CallRoute::Refused },
    // Not a component operation: the program's dispatcher decides.
    { "sync", "main", true, CallRoute::Command },
    { "check_update", "main", true, CallRoute::Command },
    { "sync", "second", false, CallRoute::Command },
    { "windows.no_such_operation", "main", true, CallRoute::Command },
    { "windows.title.extra", "main", true, CallRoute::Command },
    { "Windows.title", "main", true, CallRoute::Command },
};

TEST(CallAuthority, RoutesByGrantWindowAndOrigin)
{
    CallAuthority const authority(program_permissions());
    for (RouteCase const& c : k_routes) {
        EXPECT_EQ(authority.route(c.name, CallSource { c.window, c.own_origin }), c.route)
            << c.name << " from " << c.window << (c.own_origin ? "" : " (remote)");
    }
    // The refusal text is the same one the page receives in page_permissions_test.
    EXPECT_EQ(CallAuthority::refusal("windows.set_title"), "Command windows.set_title not allowed by ACL");
}

TEST(CallAuthority, OnlyTheProgramsOwnOriginCountsAsOwn)
{
    // Only the tavrin scheme with the exact host "app" counts as own, with no port, user part or
    // longer host; any path, query and fragment are allowed.
    const struct {
        char const* uri;
        bool own;
    } cases[] = {
        { "tavrin://app/index.html", true },
        { "tavrin://app/assets/index.js?x=1#top", true },
        { "tavrin://other/index.html", false },
        { "tavrin://app.example.org/index.html", false },
        { "tavrin://app:8080/index.html", false },
        { "tavrin://user@app/index.html", false },
        { "http://app/index.html", false },
        { "https://127.0.0.1/", false },
        { "about:blank", false },
        { "not a uri", false },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(is_own_origin(c.uri), c.own) << c.uri;
    }
}

TEST(CallAuthority, EveryGrantedOperationHasItsComponent)
{
    for (GrantRecord const& grant : program_permissions().table.grants) {
        EXPECT_NE(find_operation(grant.operation), nullptr) << grant.operation;
    }
    // The updater's operations are for the program's own update commands:
    // the shell offers the page none of them.
    for (Permission const& permission : program_permissions().catalogue.entries().back().permissions) {
        EXPECT_EQ(find_operation(permission.operation), nullptr) << permission.operation;
    }
}

TEST(CallAuthority, ADenialOutweighsAGrantOfTheSameOperation)
{
    // The "*" capability grants the 28 windows defaults to every window. The second capability
    // adds one denial for "main", and the unknown set "no/such-set" adds neither a grant nor a
    // denial, so the counts are 28 and 1.
    PermissionSet const permissions = build_permission_set({
        Capability { WindowPattern("*"), Origins::OwnOnly, { "windows/defaults" } },
        Capability { WindowPattern("main"), Origins::OwnOnly, { "windows.title/refuse", "no/such-set" } },
    });
    EXPECT_EQ(permissions.table.grants.size(), 28U);
    ASSERT_EQ(permissions.table.denials.size(), 1U);
    CallAuthority const authority(permissions);
    // The denial outweighs the "*" grant only for "main" and only for windows.title; another
    // window keeps the grant, and other operations of "main" are unaffected.
    EXPECT_EQ(authority.route("windows.title", { "main", true }), CallRoute::Refused);
    EXPECT_EQ(authority.route("windows.title", { "other", true }), CallRoute::Component);
    EXPECT_EQ(authority.route("windows.inner_size", { "main", true }), CallRoute::Component);
}

} // namespace
} // namespace tavrin::shell
