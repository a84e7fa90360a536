// The page's permission set as the program builds it: the catalogue of the
// shell's component operations, the table the main window's capability
// resolves to, and the authority's routing of calls.

#include "shell/call_authority.h"
#include "shell/component_operations.h"
#include "shell/page_scheme.h"
#include "shell/permission_table.h"
#include "app/shell_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace tavrin::shell {
namespace {

// Builds the program's permission set once, from the page assets, and keeps it in a function-local
// static so that every test below shares the same object.
const PermissionSet& program_permissions()
{
    static const AppContext context = generated_context(AssetMap(k_page_assets));
    return context.permissions;
}

// Drops the last "/" segment of each id and keeps the order, so "windows.title/permit" and
// "windows.title/refuse" both give "windows.title"; an id with no "/" comes back whole, because
// rfind returns npos and substr(0, npos) keeps everything.
std::vector<std::string> operations_of(const std::vector<std::string>& permission_ids)
{
    std::vector<std::string> names;
    for (const std::string& id : permission_ids) {
        names.push_back(id.substr(0, id.rfind('/')));
    }
    return names;
}

// The expected size of one component's catalogue entry: how many operations it has and how many of
// those its default set holds.
struct ComponentCounts {
    const char* component;
    std::size_t operations;
    std::size_t defaults;
};

// The order matters: entry i + 1 of the catalogue is checked against row i here. The operations
// add up to 169; the defaults add up to 96, or 92 without the updater's 4, which is the size of
// the main window's resolved table.
constexpr ComponentCounts k_counts[] = {
    {"application", 16, 8}, {"events", 4, 4},        {"images", 5, 5},  {"menus", 22, 22}, {"paths", 8, 8},
    {"resources", 1, 1},    {"status_icons", 12, 12}, {"views", 18, 4}, {"windows", 79, 28}, {"updates", 4, 4},
};

TEST(PermissionSet, CatalogueHasEveryComponentInOrderWithItsCountsAndDefaultSet)
{
    const auto& entries = program_permissions().catalogue.entries();
    // The umbrella "shell" entry comes first, then one entry per component: 11 in all.
    ASSERT_EQ(entries.size(), 1 + std::size(k_counts));

    const CatalogueEntry& umbrella = entries.front();
    EXPECT_EQ(umbrella.component, "shell");
    EXPECT_TRUE(umbrella.permissions.empty());
    // The umbrella holds no permissions of its own; its defaults name every component's default
    // set except the updater's, in the same order as the rows here.
    std::vector<std::string> core_sets;
    for (const ComponentCounts& counts : k_counts) {
        if (std::string_view(counts.component) != "updates") {
            core_sets.push_back(std::string(counts.component) + "/defaults");
        }
    }
    EXPECT_EQ(umbrella.defaults, core_sets);

    std::size_t operations = 0;
    std::size_t permissions = 0;
    for (std::size_t i = 0; i < std::size(k_counts); ++i) {
        const CatalogueEntry& entry = entries[i + 1];
        const ComponentCounts& counts = k_counts[i];
        SCOPED_TRACE(counts.component);
        EXPECT_EQ(entry.component, counts.component);
        EXPECT_EQ(entry.default_set, std::string(counts.component) + "/defaults");
        // Each operation contributes one permit and one refuse, so "windows" with 79 operations
        // has 158 permissions.
        ASSERT_EQ(entry.permissions.size(), 2 * counts.operations);
        EXPECT_EQ(entry.defaults.size(), counts.defaults);
        EXPECT_TRUE(std::ranges::is_sorted(entry.defaults));

        // Every permit, by name, then every refuse in the same order; each
        // names exactly one operation of this component.
        const auto half = static_cast<std::ptrdiff_t>(counts.operations);
        // The first half holds the permits and the second the refuses; for "windows" they are [0,
        // 79) and [79, 158).
        const std::vector<Permission> permits(entry.permissions.begin(), entry.permissions.begin() + half);
        const std::vector<Permission> refuses(entry.permissions.begin() + half, entry.permissions.end());
        EXPECT_TRUE(std::ranges::is_sorted(permits, {}, &Permission::operation));
        // Compared by operation name, the refuses repeat the permits one for one in the same
        // sorted order.
        EXPECT_TRUE(std::ranges::equal(permits, refuses, {}, &Permission::operation, &Permission::operation));
        std::set<std::string> distinct;
        for (const Permission& permit : permits) {
            EXPECT_EQ(permit.kind, PermissionKind::Permit);
            EXPECT_EQ(permit.id, permit.operation + "/permit");
            EXPECT_TRUE(permit.operation.starts_with(std::string(counts.component) + "."));
            distinct.insert(permit.operation);
        }
        for (const Permission& refuse : refuses) {
            EXPECT_EQ(refuse.kind, PermissionKind::Refuse);
            EXPECT_EQ(refuse.id, refuse.operation + "/refuse");
        }
        // A set no smaller than the count shows that no operation is listed twice among the
        // permits.
        EXPECT_EQ(distinct.size(), counts.operations);
        // Each default must name an operation that this component permits.
        for (const std::string& name : operations_of(entry.defaults)) {
            EXPECT_TRUE(distinct.contains(name)) << name;
        }
        operations += counts.operations;
        permissions += entry.permissions.size();
    }
    // Across all ten components: 169 operations, with two permissions each, giving 338.
    EXPECT_EQ(operations, 169U);
    EXPECT_EQ(permissions, 338U);
}

TEST(PermissionSet, DefaultSetsHoldTheQueriesAndNothingThatChangesAWindowOrEndsTheProgram)
{
    const PermissionCatalogue& catalogue = program_permissions().catalogue;
    // Turns a component name into the set of operation names held in its "<component>/defaults"
    // set.
    auto defaults_of = [&](const std::string& component) {
        const auto names = operations_of(catalogue.find_default_set(component + "/defaults")->defaults);
        return std::set<std::string>(names.begin(), names.end());
    };
    EXPECT_EQ(defaults_of("application"),
              (std::set<std::string>{"application.add_listener", "application.identifier",
                                     "application.multiple_windows", "application.name",
                                     "application.package_kind", "application.remove_listener",
                                     "application.shell_version", "application.version"}));
    EXPECT_EQ(defaults_of("views"),
              (std::set<std::string>{"views.list", "views.position", "views.size", "views.toggle_inspector"}));
    EXPECT_EQ(defaults_of("resources"), (std::set<std::string>{"resources.close"}));
    EXPECT_EQ(defaults_of("paths"),
              (std::set<std::string>{"paths.basename", "paths.dirname", "paths.extname", "paths.folder",
                                     "paths.is_absolute", "paths.join", "paths.normalize", "paths.resolve"}));

    // The window's default set: its queries and the drag area's maximize
    // toggle, and no operation that makes, ends or changes a window.
    for (const std::string& name : defaults_of("windows")) {
        // Strips the "windows." prefix and then classifies the name by pattern: for example,
        // "windows.inner_size" becomes "inner_size", which counts as a query because it ends with
        // "_size".
        const std::string operation = name.substr(std::string("windows.").size());
        const bool query = operation == "list" || operation == "title" || operation == "scale_factor" ||
                           operation == "theme" || operation == "cursor_position" || operation == "monitors" ||
                           operation.starts_with("is_") || operation.ends_with("_position") ||
                           operation.ends_with("_size") || operation.ends_with("_monitor") ||
                           operation == "monitor_at_point";
        EXPECT_TRUE(query || operation == "double_click_maximize") << name;
    }
    const std::set<std::string> windows = defaults_of("windows");
    // Each of these operations must exist in the catalogue, so its absence from the defaults means
    // it was left out, not that it is unknown.
    for (const char* changing : {"windows.set_title", "windows.close", "windows.destroy", "windows.create",
                                 "windows.hide", "windows.maximize", "windows.move", "windows.resize"}) {
        EXPECT_TRUE(catalogue.has_operation(changing)) << changing;
        EXPECT_FALSE(windows.contains(changing)) << changing;
    }
    // Only their presence in the catalogue is checked here; which windows can call them is settled
    // by the routing cases below.
    for (const char* ending : {"application.exit", "application.restart", "application.hide", "views.create",
                               "views.close"}) {
        EXPECT_TRUE(catalogue.has_operation(ending)) << ending;
    }
}

TEST(PermissionSet, MainWindowResolvesToTheCoreDefaultsOnlyWithNoDenials)
{
    const PermissionSet& permissions = program_permissions();
    // There is one capability: the "main" window, granted the umbrella set and nothing else.
    ASSERT_EQ(permissions.capabilities.size(), 1U);
    EXPECT_EQ(permissions.capabilities.front().windows.text(), "main");
    EXPECT_EQ(permissions.capabilities.front().permissions, std::vector<std::string>{"shell/defaults"});

    const ResolvedTable& table = permissions.table;
    // 92 grants is the sum of the default counts without the updater (96 − 4), and no capability
    // refuses anything.
    EXPECT_EQ(table.grants.size(), 92U);
    EXPECT_TRUE(table.denials.empty());
    EXPECT_TRUE(std::ranges::is_sorted(table.grants, {}, &GrantRecord::operation));

    // The expected grants are every component's defaults, skipping the empty umbrella and the
    // updater, sorted to match the table's order.
    std::vector<std::string> expected;
    for (const CatalogueEntry& entry : permissions.catalogue.entries()) {
        if (entry.component != "shell" && entry.component != "updates") {
            const auto names = operations_of(entry.defaults);
            expected.insert(expected.end(), names.begin(), names.end());
        }
    }
    std::ranges::sort(expected);
    std::vector<std::string> granted;
    for (const GrantRecord& grant : table.grants) {
        EXPECT_EQ(grant.windows.text(), "main") << grant.operation;
        EXPECT_EQ(grant.origins, Origins::OwnOnly) << grant.operation;
        EXPECT_FALSE(grant.operation.starts_with("updates.")) << grant.operation;
        granted.push_back(grant.operation);
    }
    EXPECT_EQ(granted, expected);
}

struct RouteCase {
    const char* name;
    const char* window;
    bool own_origin;
    CallRoute route;
};

// The route is Component when the caller has a grant, Refused when the name is a catalogue
// operation without a grant for that window and origin, and Command when the name is no catalogue
// operation at all. "main2" is refused, so window matching is exact rather than by prefix. Names
// that differ in case or have an extra segment fall through to the dispatcher.
constexpr RouteCase k_routes[] = {
    {"windows.title", "main", true, CallRoute::Component},
    {"windows.inner_size", "main", true, CallRoute::Component},
    {"windows.double_click_maximize", "main", true, CallRoute::Component},
    {"windows.set_title", "main", true, CallRoute::Refused},
    {"windows.close", "main", true, CallRoute::Refused},
    {"views.create", "main", true, CallRoute::Refused},
    {"application.exit", "main", true, CallRoute::Refused},
    {"updates.check", "main", true, CallRoute::Refused},
    {"updates.download_and_install", "main", true, CallRoute::Refused},
    // Another window, or a page from anywhere else, has no grant at all.
    {"windows.title", "second", true, CallRoute::Refused},
    {"windows.title", "main2", true, CallRoute::Refused},
    {"windows.title", "main", false, CallRoute::Refused},
    {"events.listen", "main", false, CallRoute::Refused},
    // Not a component operation: the program's dispatcher decides.
    {"sync", "main", true, CallRoute::Command},
    {"check_update", "main", true, CallRoute::Command},
    {"sync", "second", false, CallRoute::Command},
    {"windows.no_such_operation", "main", true, CallRoute::Command},
    {"windows.title.extra", "main", true, CallRoute::Command},
    {"Windows.title", "main", true, CallRoute::Command},
};

// Each case carries its name, window and origin in the failure message, and the refusal text is
// checked word for word.
TEST(CallAuthority, RoutesByGrantWindowAndOrigin)
{
    const CallAuthority authority(program_permissions());
    for (const RouteCase& c : k_routes) {
        EXPECT_EQ(authority.route(c.name, CallSource{c.window, c.own_origin}), c.route)
            << c.name << " from " << c.window << (c.own_origin ? "" : " (remote)");
    }
    EXPECT_EQ(CallAuthority::refusal("windows.set_title"), "Command windows.set_title not allowed by ACL");
}

// Only a "tavrin" scheme with exactly "app" as the host counts as own; a different host, a longer
// host, a port or user info all fail, while the path, query and fragment make no difference.
TEST(CallAuthority, OnlyTheProgramsOwnOriginCountsAsOwn)
{
    const struct {
        const char* uri;
        bool own;
    } cases[] = {
        {"tavrin://app/index.html", true},
        {"tavrin://app/assets/index.js?x=1#top", true},
        {"tavrin://other/index.html", false},
        {"tavrin://app.example.org/index.html", false},
        {"tavrin://app:8080/index.html", false},
        {"tavrin://user@app/index.html", false},
        {"http://app/index.html", false},
        {"https://127.0.0.1/", false},
        {"about:blank", false},
        {"not a uri", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_own_origin(c.uri), c.own) << c.uri;
    }
}

TEST(CallAuthority, EveryGrantedOperationHasItsComponent)
{
    // Each granted name must resolve to a real component operation, so the table never grants a
    // name that the shell cannot carry out.
    for (const GrantRecord& grant : program_permissions().table.grants) {
        EXPECT_NE(find_operation(grant.operation), nullptr) << grant.operation;
    }
    // The updater's operations are for the program's own update commands:
    // the shell offers the page none of them.
    for (const Permission& permission : program_permissions().catalogue.entries().back().permissions) {
        // The updater's entry comes last, following the order of k_counts, and none of its
        // operations resolves to a component operation.
        EXPECT_EQ(find_operation(permission.operation), nullptr) << permission.operation;
    }
}

TEST(CallAuthority, ADenialOutweighsAGrantOfTheSameOperation)
{
    // A wildcard capability grants the 28 window defaults to any window, and a second one refuses
    // "windows.title" for "main" only; the unknown set name adds nothing, since the table ends up
    // with 28 grants and 1 denial.
    const PermissionSet permissions = build_permission_set({
        Capability{WindowPattern("*"), Origins::OwnOnly, {"windows/defaults"}},
        Capability{WindowPattern("main"), Origins::OwnOnly, {"windows.title/refuse", "no/such-set"}},
    });
    EXPECT_EQ(permissions.table.grants.size(), 28U);
    ASSERT_EQ(permissions.table.denials.size(), 1U);
    const CallAuthority authority(permissions);
    // For "main" the denial wins over the wildcard grant, another window keeps the grant, and
    // other operations on "main" are unaffected.
    EXPECT_EQ(authority.route("windows.title", {"main", true}), CallRoute::Refused);
    EXPECT_EQ(authority.route("windows.title", {"other", true}), CallRoute::Component);
    EXPECT_EQ(authority.route("windows.inner_size", {"main", true}), CallRoute::Component);
}

}  // namespace
}  // namespace tavrin::shell
