// The installation's two pieces of the real program that tests can run
// without ending: the detached start of an installer, and reading the
// package kind an installation left beside the executable.

#include "support/file_contents.h"
#include "support/process_tag.h"
#include "updates/install_hooks.h"
#include "updates/package_kind.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace tavrin::updates {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives each object a fresh temporary directory, named by the process tag and the object's address
// so that concurrent test processes and several Folders in one process never share one, and
// removes it when the object is destroyed.
class Folder {
public:
    Folder()
        : m_path(fs::temp_directory_path()
              / ("tavrin-install-start-" + test_names::process_tag() + "-"
                  + std::to_string(reinterpret_cast<std::uintptr_t>(this))))
    {
        // Clears whatever an earlier run with the same name left behind, so each test starts from
        // an empty directory.
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    // Copying is deleted because two copies would each remove the same directory when destroyed.
    Folder(Folder const&) = delete;
    Folder& operator=(Folder const&) = delete;
    ~Folder()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    [[nodiscard]] fs::path const& path() const
    {
        return m_path;
    }

private:
    fs::path m_path;
};

// The log once it holds `last` (the started script's last line).
std::string wait_for_log(fs::path const& log, std::string_view last)
{
    // Re-reads the whole log every 20 ms, because the detached installer writes to it while the
    // test waits. After 30 seconds it returns whatever text is there, so the expectations fail and
    // print it instead of hanging.
    auto const deadline = std::chrono::steady_clock::now() + 30s;
    std::string text;
    while ((text = test_files::read_file(log)).find(last) == std::string::npos
        && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    return text;
}

TEST(StartDetached, RunsTheInstallerInASessionOfItsOwnWithNothingButItsLog)
{
    Folder const folder;
    auto const log = folder.path() / "installer.log";
    // Prefilled so the test can check that starting the installer empties the log rather than
    // appending to it.
    std::ofstream { log } << "an earlier run\n";
    // A descriptor the program holds without close-on-exec, as libraries do.
    int const held = ::open("/dev/null", O_RDONLY);
    // Descriptors 0 to 2 are the standard streams, so 3 or more is a genuine extra descriptor that
    // the child should not inherit.
    ASSERT_GE(held, 3);
    // Signals this thread blocks are not the installer's business.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigset_t before;
    // SIGUSR1 stays blocked only while start_detached runs, and the old mask is restored right
    // after. An all-zero SigBlk in the log therefore means the child did not keep this thread's
    // mask.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);

    auto const fd = std::to_string(held);
    // With sh -c, $$ is the shell's own pid, "installer" becomes $0 and "--passive" becomes $1.
    // Field 6 of /proc/$$/stat is the session id.
    std::string const script = "if [ -e /proc/$$/fd/" + fd
        + " ]; then echo held=open; else echo held=closed; fi\n"
          "echo \"pid=$$ session=$(cut -d ' ' -f 6 /proc/$$/stat)\"\n"
          "echo \"stdin=$(readlink /proc/$$/fd/0)\"\n"
          // Read by the shell itself: it blocks every signal
          // for a moment whenever it starts a program.
          "while read -r key value; do\n"
          "  if [ \"$key\" = SigBlk: ]; then echo \"blocked=$value\"; fi\n"
          "done </proc/$$/status\n"
          "echo \"argument=$1\"\n"
          "echo to-standard-error >&2\n"
          "echo end\n";
    // Gives /bin/sh, its argument list and the log path; the descriptor and the mask are dropped
    // straight afterwards, so only what the child took at start counts.
    auto const started = start_detached({ "/bin/sh", { "-c", script, "installer", "--passive" }, log });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(held);
    ASSERT_TRUE(started.has_value()) << started.error().message();

    // The script echoes "end" last, so once it appears every earlier line is in the log.
    auto const text = wait_for_log(log, "end\n");
    EXPECT_EQ(text.find("an earlier run"), std::string::npos) << "the log starts empty";
    EXPECT_NE(text.find("held=closed"), std::string::npos) << text;
    EXPECT_NE(text.find("stdin=/dev/null"), std::string::npos) << text;
    EXPECT_NE(text.find("blocked=0000000000000000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("argument=--passive"), std::string::npos) << text;
    // Standard error goes to the same log as standard output.
    EXPECT_NE(text.find("to-standard-error"), std::string::npos) << text;
    // Its own session: the session id is its own pid.
    auto const at = text.find("pid=");
    ASSERT_NE(at, std::string::npos) << text;
    std::istringstream line { text.substr(at) };
    std::string pid;
    std::string session;
    line >> pid >> session;
    // For example, "pid=4242 session=4242": substr(4) drops "pid=" and substr(8) drops "session=",
    // so equal numbers mean the shell leads a session of its own.
    EXPECT_EQ(pid.substr(4), session.substr(8)) << text;
}

TEST(StartDetached, ReportsAProgramOrALogThatCannotBeOpened)
{
    Folder const folder;
    // Neither a missing program nor a log in a missing directory starts anything; both come back
    // as an error.
    auto const no_program = start_detached({ folder.path() / "missing", {}, folder.path() / "log" });
    ASSERT_FALSE(no_program.has_value());
    EXPECT_EQ(no_program.error(), std::errc::no_such_file_or_directory);
    auto const no_log = start_detached({ "/bin/sh", { "-c", "true" }, folder.path() / "missing" / "log" });
    ASSERT_FALSE(no_log.has_value());
    EXPECT_EQ(no_log.error(), std::errc::no_such_file_or_directory);

    // A link in the log's place: the file it names is someone else's, and
    // is neither emptied nor written.
    auto const users_file = folder.path() / "notes.txt";
    std::ofstream { users_file } << "the user's notes\n";
    fs::create_symlink(users_file, folder.path() / "installer.log");
    auto const linked_log = start_detached({ "/bin/sh", { "-c", "echo started" }, folder.path() / "installer.log" });
    ASSERT_FALSE(linked_log.has_value());
    // A symbolic link in the log's place is refused with ELOOP. The next check shows the link's
    // target was neither truncated nor written.
    EXPECT_EQ(linked_log.error(), std::errc::too_many_symbolic_link_levels);
    EXPECT_EQ(test_files::read_file(users_file), "the user's notes\n");
}

TEST(PackageKind, OnlyOneShortLowerCaseWordBesideTheExecutableCounts)
{
    struct Case {
        std::string_view name;
        // Each case supplies optional file content and the package kind expected back, where
        // nothing means no valid kind.
        std::optional<std::string_view> content; // nothing: no file
        std::optional<std::string_view> kind;
    } const cases[] = {
        { "our setup program", "run\n", "run" },
        { "without a line end", "run", "run" },
        { "letters and digits, 16 of them", "abcdefgh12345678\n", "abcdefgh12345678" },
        { "no file", std::nullopt, std::nullopt },
        { "empty", "", std::nullopt },
        { "17 characters", "abcdefgh123456789\n", std::nullopt },
        { "upper case", "RUN\n", std::nullopt },
        { "two lines", "run\n\n", std::nullopt },
        { "a hyphen", "my-kind\n", std::nullopt },
        { "white space before", " run\n", std::nullopt },
    };
    for (auto const& c : cases) {
        Folder const folder;
        if (c.content) {
            // Binary mode writes each byte as given, so the line-end cases really contain only
            // "\n" or nothing.
            std::ofstream { folder.path() / "package-kind", std::ios::binary } << *c.content;
        }
        // The package-kind file is looked for beside the given executable path; the executable
        // itself need not exist.
        auto const kind = installed_package_kind(folder.path() / "tavrin-mail");
        EXPECT_EQ(kind, c.kind ? std::optional<std::string> { *c.kind } : std::nullopt) << c.name;
    }
    // The test binary runs from a build tree with no package-kind file beside it.
    EXPECT_EQ(running_package_kind(), std::nullopt) << "a build tree was installed by no package";
}

} // namespace
} // namespace tavrin::updates
