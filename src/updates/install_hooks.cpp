#include "updates/install_hooks.h"

#include "base/sys.h"
#include "base/unique_fd.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace tavrin::updates {

namespace {

constexpr mode_t k_private_file = 0600;
constexpr int k_first_inherited_fd = 3;

// posix_spawn's attribute and file-action objects, destroyed on every way out.
class SpawnSetup {
public:
    SpawnSetup()
    {
        m_ready = posix_spawnattr_init(&m_attributes) == 0;
        m_ready = posix_spawn_file_actions_init(&m_actions) == 0 && m_ready;
    }
    SpawnSetup(SpawnSetup const&) = delete;
    SpawnSetup& operator=(SpawnSetup const&) = delete;
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attributes);
    }

    [[nodiscard]] bool ready() const
    {
        return m_ready;
    }
    posix_spawnattr_t* attributes()
    {
        return &m_attributes;
    }
    posix_spawn_file_actions_t* actions()
    {
        return &m_actions;
    }

private:
    posix_spawnattr_t m_attributes {};
    posix_spawn_file_actions_t m_actions {};
    bool m_ready = false;
};

std::error_code from_code(int code)
{
    return { code, std::generic_category() };
}

} // namespace

std::expected<void, std::error_code> start_detached(InstallerStart const& start)
{
    // A link in the log's place is refused: the log is truncated, and only
    // the program's own file may be.
    auto const log
        = base::sys::open(start.log, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, k_private_file);
    if (!log) {
        return std::unexpected(from_code(log.error().code));
    }

    SpawnSetup setup;
    if (!setup.ready()) {
        return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
    }
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    short const flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    int code = posix_spawnattr_setflags(setup.attributes(), flags);
    if (code == 0) {
        code = posix_spawnattr_setsigmask(setup.attributes(), &none);
    }
    if (code == 0) {
        code = posix_spawnattr_setsigdefault(setup.attributes(), &all);
    }
    if (code == 0) {
        code = posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (code == 0) {
        code = posix_spawn_file_actions_adddup2(setup.actions(), log->get(), STDOUT_FILENO);
    }
    if (code == 0) {
        code = posix_spawn_file_actions_adddup2(setup.actions(), log->get(), STDERR_FILENO);
    }
    // Whatever else the program holds open (the database, sockets) stays
    // with the program.
    if (code == 0) {
        code = posix_spawn_file_actions_addclosefrom_np(setup.actions(), k_first_inherited_fd);
    }
    if (code != 0) {
        return std::unexpected(from_code(code));
    }

    std::vector<std::string> texts;
    texts.reserve(start.arguments.size() + 1);
    texts.push_back(start.program.string());
    texts.insert(texts.end(), start.arguments.begin(), start.arguments.end());
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    for (auto& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    // Returns once the child has executed the program or failed to.
    code = posix_spawn(&pid, start.program.c_str(), setup.actions(), setup.attributes(), argv.data(), environ);
    if (code != 0) {
        return std::unexpected(from_code(code));
    }
    return {};
}

void end_process_now(int status)
{
    // Only the output streams, and only when no other thread holds them:
    // flushing every stream takes every stream's lock, and a thread blocked
    // reading standard input holds that one for as long as no line comes.
    for (FILE* stream : { stdout, stderr }) {
        if (::ftrylockfile(stream) == 0) {
            ::fflush_unlocked(stream);
            ::funlockfile(stream);
        }
    }
    std::_Exit(status);
}

InstallHooks process_install_hooks()
{
    return { start_detached, end_process_now };
}

} // namespace tavrin::updates
