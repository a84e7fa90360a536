#pragma once
// Internal to the provider: how our command lines travel over the IMAP
// library. The library parses responses; the command lines themselves are
// built in imap_commands.h.

#include "base/owned.h"
#include "provider/answer_guard.h"
#include "provider/imap_session.h"
#include "provider/tls_stream.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <libetpan/libetpan.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::provider {

// Read and write buffers of the stream the IMAP library keeps over TLS.
inline constexpr std::size_t k_stream_buffer_size = 8192;

// What the IMAP library's stream reads and writes through: a session's TLS
// stream, or bytes held in memory when the answer readers are fuzzed.
class WireTransport {
public:
    WireTransport() = default;
    WireTransport(WireTransport const&) = delete;
    WireTransport& operator=(WireTransport const&) = delete;
    virtual ~WireTransport() = default;

    // As TlsStream's.
    [[nodiscard]] virtual std::ptrdiff_t read(void* buffer, std::size_t size) = 0;
    [[nodiscard]] virtual std::ptrdiff_t write(void const* data, std::size_t size) = 0;
    [[nodiscard]] virtual int native_handle() const = 0;
    virtual void set_deadline(std::optional<Deadline> deadline) = 0;
    [[nodiscard]] virtual bool deadline_passed() const = 0;
};

[[nodiscard]] std::unique_ptr<WireTransport> tls_transport(TlsStream tls);

// Closes the stream without a LOGOUT, then frees the session.
void drop_mailimap(mailimap* imap);

struct ImapSession::Connection {
    base::Owned<mailimap, drop_mailimap> imap;
    ImapTimeLimits limits;
    // True while an OperationDeadline holds the connection.
    bool deadline_running = false;
#ifdef TAVRIN_TEST_HOOKS
    std::function<void(std::string_view)> observer;
#endif
};

// A connection whose IMAP library reads and writes through `transport`,
// before the greeting; null when memory runs out.
[[nodiscard]] std::unique_ptr<ImapSession::Connection> open_connection(
    std::unique_ptr<WireTransport> transport, ImapTimeLimits const& limits);

// Holds one operation of a connection to a deadline: once it has passed,
// every read and write fails and so does the operation. A step that starts
// its own deadline inside a running one keeps the outer deadline, so no step
// lengthens the whole.
class OperationDeadline {
public:
    OperationDeadline(ImapSession::Connection& connection, std::chrono::milliseconds limit);
    OperationDeadline(ImapSession::Connection& connection, Deadline deadline);
    OperationDeadline(OperationDeadline const&) = delete;
    OperationDeadline& operator=(OperationDeadline const&) = delete;
    ~OperationDeadline();

    // True once a read or write failed because the deadline had passed.
    [[nodiscard]] bool passed() const;

private:
    ImapSession::Connection& m_connection;
    bool m_owner = false;
};

enum class CommandOutcome : std::uint8_t {
    Ok,
    No,
    // BAD, BYE, a broken or unparsable answer, a read or write failure.
    Failed,
};

// The answer of one command. Untagged data the library collected (FETCH
// items, SEARCH numbers, LIST lines) stays readable through response_info()
// until the next command is sent.
class CommandResponse {
public:
    CommandResponse(mailimap* imap, mailimap_response* response, CommandOutcome outcome);
    CommandResponse(CommandResponse&&) noexcept;
    CommandResponse& operator=(CommandResponse&&) = delete;
    CommandResponse(CommandResponse const&) = delete;
    ~CommandResponse();

    [[nodiscard]] CommandOutcome outcome() const
    {
        return m_outcome;
    }
    [[nodiscard]] bool ok() const
    {
        return m_outcome == CommandOutcome::Ok;
    }
    // Null unless the tagged answer was parsed.
    [[nodiscard]] mailimap_response const* response() const
    {
        return m_response;
    }
    [[nodiscard]] mailimap_response_info* response_info() const;

private:
    mailimap* m_imap;
    mailimap_response* m_response;
    CommandOutcome m_outcome;
};

// Sends "<tag> <line>\r\n" and reads the whole answer. An answer longer than
// answer_limit bytes fails as a broken stream.
[[nodiscard]] CommandResponse run_command(
    ImapSession::Connection& connection, std::string_view line, std::size_t answer_limit = k_max_answer_bytes);

// What one SELECT reported; a response code the server did not send stays
// empty, so an absent code and a zero one differ.
struct SelectedFolder {
    std::optional<mail::UidValidity> uid_validity;
    std::optional<mail::Uid> uid_next;
    std::uint32_t exists = 0;
};

// The mailbox name of every untagged LIST line, in the order received and as
// the server spelled it.
[[nodiscard]] std::vector<mail::FolderName> collect_folder_names(mailimap_response_info const* info);

// SELECT "<folder>". Nothing on NO, BAD, a stream failure or a folder name
// that cannot be quoted.
[[nodiscard]] std::optional<SelectedFolder> select_folder(
    ImapSession::Connection& connection, mail::FolderName const& folder);

} // namespace tavrin::provider
