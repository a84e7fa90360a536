/*
 * Routes the IMAP library's byte stream through a WireTransport, runs one command at a time and
 * reads what a SELECT reported. open_connection wraps the transport in a WireStream and hands it
 * to the library as the data of a low-level stream, whose driver functions read, write and finally
 * delete it. run_command resets the AnswerGuard's allowance, sends one tagged line and lets the
 * library read and parse the whole answer, which CommandResponse frees afterwards.
 * OperationDeadline sets and clears the transport's deadline, and the connection's
 * deadline_running flag lets only the outermost one do so.
 */
#include "provider/imap_wire.h"

#include "base/log.h"
#include "provider/answer_guard.h"
#include "provider/imap_commands.h"

#include <cstdlib>
#include <string>
#include <utility>

namespace tavrin::provider {
namespace {

// Passes every call straight to the TLS stream, which it holds by value and so closes when
// destroyed.
class TlsTransport final : public WireTransport {
public:
    explicit TlsTransport(TlsStream tls)
        : m_tls(std::move(tls))
    {
    }

    std::ptrdiff_t read(void* buffer, std::size_t size) override
    {
        return m_tls.read(buffer, size);
    }
    std::ptrdiff_t write(void const* data, std::size_t size) override
    {
        return m_tls.write(data, size);
    }
    int native_handle() const override
    {
        return m_tls.native_handle();
    }
    void set_deadline(std::optional<Deadline> deadline) override
    {
        m_tls.set_deadline(deadline);
    }
    bool deadline_passed() const override
    {
        return m_tls.deadline_passed();
    }

private:
    TlsStream m_tls;
};

// The IMAP library reads and writes through our transport, which counts
// down what the server may still send before the next command. It is owned
// by the low-level handle and deleted with it.
struct WireStream {
    std::unique_ptr<WireTransport> transport;
    AnswerGuard guard;
    bool ended = false;
};

// The WireStream that open_connection set as the low stream's data; only streams built with
// k_wire_driver carry one.
WireStream& wire_of(mailstream_low* low)
{
    return *static_cast<WireStream*>(low->data);
}
// Goes through the library's current stream, so callers first check that imap_stream is not null,
// as run_command and OperationDeadline do.
WireStream& wire_of(ImapSession::Connection& connection)
{
    return wire_of(mailstream_get_low(connection.imap->imap_stream));
}

// Asks the transport for no more than the guard still allows for the current answer: with 100
// bytes left and 8192 requested, only 100 are read.
ssize_t low_read(mailstream_low* low, void* buffer, size_t size)
{
    WireStream& wire = wire_of(low);
    std::size_t const room = wire.guard.bytes_left();
    // The allowance is used up, so the read fails and the library gives up as on a broken stream.
    if (room == 0) {
        return -1;
    }
    // NOTE: when an answer breaks off inside a literal, the IMAP library
    // reads again after the end of the stream, and again, for ever; only a
    // failure makes it give up. So the end is reported once.
    if (wire.ended) {
        return -1;
    }
    std::ptrdiff_t const got = wire.transport->read(buffer, size < room ? size : room);
    // A zero read is the end of the stream; it is returned this once and remembered, so every
    // later read fails.
    if (got == 0) {
        wire.ended = true;
    }
    // A failure or the end is passed up unchanged and never shown to the guard.
    if (got <= 0) {
        return got;
    }
    // Bytes the guard refuses never reach the parser.
    if (!wire.guard.accept({ static_cast<char const*>(buffer), static_cast<std::size_t>(got) })) {
        return -1;
    }
    return got;
}
ssize_t low_write(mailstream_low* low, void const* data, size_t size)
{
    return wire_of(low).transport->write(data, size);
}
// Closing does nothing; the transport goes away with the WireStream in low_free.
int low_close(mailstream_low*)
{
    return 0;
}
int low_get_fd(mailstream_low* low)
{
    return wire_of(low).transport->native_handle();
}
// Deletes the WireStream and with it the transport, then releases the low stream's own memory with
// free.
void low_free(mailstream_low* low)
{
    delete static_cast<WireStream*>(low->data);
    std::free(low);
}
// No cancelling: cancel does nothing, and there is neither a cancel object nor a certificate chain
// to give.
void low_cancel(mailstream_low*) { }
struct mailstream_cancel* low_get_cancel(mailstream_low*)
{
    return nullptr;
}
carray* low_get_certificate_chain(mailstream_low*)
{
    return nullptr;
}
// The same failure value fills all three idle slots of the driver table.
int low_no_idle(mailstream_low*)
{
    return -1;
}

// In the field order of mailstream_low_driver; the last three entries are all low_no_idle.
mailstream_low_driver k_wire_driver {
    low_read,
    low_write,
    low_close,
    low_get_fd,
    low_free,
    low_cancel,
    low_get_cancel,
    low_get_certificate_chain,
    low_no_idle,
    low_no_idle,
    low_no_idle,
};

// Writes the library's current tag, then the line, CRLF and a flush; false at the first step that
// fails, and a short write counts as a failure. Using the library's tag keeps the tagged answer
// one its parser accepts.
bool send_line(mailimap* imap, std::string_view line)
{
    return mailimap_send_current_tag(imap) == MAILIMAP_NO_ERROR
        && mailstream_write(imap->imap_stream, line.data(), line.size()) == static_cast<ssize_t>(line.size())
        && mailstream_write(imap->imap_stream, "\r\n", 2) == 2 && mailstream_flush(imap->imap_stream) != -1;
}

// Calls visit with each untagged answer of a response, in order.
template<typename Visit> void for_each_untagged(mailimap_response const& response, Visit visit)
{
    // A response with no untagged items visits nothing.
    if (response.rsp_cont_req_or_resp_data_list == nullptr) {
        return;
    }
    for (clistiter* it = clist_begin(response.rsp_cont_req_or_resp_data_list); it != nullptr; it = clist_next(it)) {
        auto const* item = static_cast<mailimap_cont_req_or_resp_data const*>(clist_content(it));
        // Continuation requests are skipped.
        if (item->rsp_type == MAILIMAP_RESP_RESP_DATA) {
            visit(*item->rsp_data.rsp_resp_data);
        }
    }
}

// SELECT reports UIDVALIDITY and UIDNEXT as codes of untagged OK lines.
std::optional<std::uint32_t> untagged_code(mailimap_response const& response, int code_type)
{
    std::optional<std::uint32_t> found;
    for_each_untagged(response, [&](mailimap_response_data const& data) {
        if (data.rsp_type != MAILIMAP_RESP_DATA_TYPE_COND_STATE) {
            return;
        }
        mailimap_resp_text_code const* code = data.rsp_data.rsp_cond_state->rsp_text->rsp_code;
        if (code != nullptr && code->rc_type == code_type) {
            // If the server sends the code twice, the last one wins.
            found = code_type == MAILIMAP_RESP_TEXT_CODE_UIDNEXT ? code->rc_data.rc_uidnext
                                                                 : code->rc_data.rc_uidvalidity;
        }
    });
    return found;
}

// The count of the last untagged EXISTS line, or 0 when none came; unlike the codes, an absent
// count and a zero one are not told apart.
std::uint32_t untagged_exists(mailimap_response const& response)
{
    std::uint32_t exists = 0;
    for_each_untagged(response, [&](mailimap_response_data const& data) {
        if (data.rsp_type == MAILIMAP_RESP_DATA_TYPE_MAILBOX_DATA
            && data.rsp_data.rsp_mailbox_data->mbd_type == MAILIMAP_MAILBOX_DATA_EXISTS) {
            exists = data.rsp_data.rsp_mailbox_data->mbd_data.mbd_exists;
        }
    });
    return exists;
}

} // namespace

// Closing the stream and clearing the pointer first leaves mailimap_free no stream to write on.
void drop_mailimap(mailimap* imap)
{
    // The library would say LOGOUT on the way out if it still held the
    // stream; a session is dropped without one.
    if (imap->imap_stream != nullptr) {
        mailstream_close(imap->imap_stream);
        imap->imap_stream = nullptr;
    }
    mailimap_free(imap);
}

std::unique_ptr<WireTransport> tls_transport(TlsStream tls)
{
    return std::make_unique<TlsTransport>(std::move(tls));
}

// Builds the connection before any greeting is read; on each allocation failure the pieces made so
// far are released and null is returned.
std::unique_ptr<ImapSession::Connection> open_connection(
    std::unique_ptr<WireTransport> transport, ImapTimeLimits const& limits)
{
    auto connection = std::make_unique<ImapSession::Connection>();
    connection->limits = limits;
    connection->imap.reset(mailimap_new(0, nullptr));
    if (!connection->imap) {
        return nullptr;
    }
    // Owned here only until the low stream takes it; from then on low_free deletes it.
    auto* owned = new WireStream { std::move(transport), AnswerGuard {} };
    mailstream_low* low = mailstream_low_new(owned, &k_wire_driver);
    if (low == nullptr) {
        // The low stream was not made, so the WireStream is still ours to delete.
        delete owned;
        return nullptr;
    }
    mailstream* stream = mailstream_new(low, k_stream_buffer_size);
    if (stream == nullptr) {
        // Freeing the low stream through the driver runs low_free, which deletes the WireStream
        // and its transport too.
        mailstream_low_free(low);
        return nullptr;
    }
    connection->imap->imap_stream = stream;
    // The stream was attached by hand, so the library's state is set by hand as well.
    connection->imap->imap_state = MAILIMAP_STATE_NON_AUTHENTICATED;
    return connection;
}

// Turns the length into an absolute deadline counted from now on the steady clock.
OperationDeadline::OperationDeadline(ImapSession::Connection& connection, std::chrono::milliseconds limit)
    : OperationDeadline(connection, std::chrono::steady_clock::now() + limit)
{
}

OperationDeadline::OperationDeadline(ImapSession::Connection& connection, Deadline deadline)
    : m_connection(connection)
{
    // With an outer deadline already running, or a broken connection, this object owns nothing and
    // its destructor leaves things as they are; an inner deadline, longer or shorter, never
    // replaces the outer one.
    if (connection.deadline_running || connection.imap->imap_stream == nullptr) {
        return;
    }
    wire_of(connection).transport->set_deadline(deadline);
    connection.deadline_running = true;
    m_owner = true;
}

OperationDeadline::~OperationDeadline()
{
    // Only the owner clears the flag and the transport's deadline.
    if (!m_owner) {
        return;
    }
    m_connection.deadline_running = false;
    // The stream may be gone by now, and with it the transport.
    if (m_connection.imap->imap_stream != nullptr) {
        wire_of(m_connection).transport->set_deadline(std::nullopt);
    }
}

// False on a broken connection, whatever the time.
bool OperationDeadline::passed() const
{
    return m_connection.imap->imap_stream != nullptr && wire_of(m_connection).transport->deadline_passed();
}

CommandResponse::CommandResponse(mailimap* imap, mailimap_response* response, CommandOutcome outcome)
    : m_imap(imap)
    , m_response(response)
    , m_outcome(outcome)
{
}

// Takes the response away from the moved-from object, whose destructor then frees nothing.
CommandResponse::CommandResponse(CommandResponse&& other) noexcept
    : m_imap(other.m_imap)
    , m_response(std::exchange(other.m_response, nullptr))
    , m_outcome(other.m_outcome)
{
}

CommandResponse::~CommandResponse()
{
    if (m_response != nullptr) {
        mailimap_response_free(m_response);
    }
}

// The untagged data is offered only when the tagged answer was parsed; after a failure it is null.
mailimap_response_info* CommandResponse::response_info() const
{
    return m_response == nullptr ? nullptr : m_imap->imap_response_info;
}

namespace {

// The command's name for the log: its first word, or the first two of a
// UID command. NOTE: never more; the rest of a LOGIN line is the user name
// and the password.
std::string_view command_name(std::string_view line)
{
    // "UID FETCH 1:* (FLAGS)" gives "UID FETCH", "LOGIN user pass" gives "LOGIN", and a line that
    // is only "UID" stays "UID".
    auto const first = line.substr(0, line.find(' '));
    if (first != "UID" || first.size() == line.size()) {
        return first;
    }
    // With no further space, find gives npos and substr takes the rest of the line.
    auto const second_start = first.size() + 1;
    return line.substr(0, line.find(' ', second_start));
}

// Why a command failed, without the server's words (they are free text).
void log_command_failure(std::string_view line, std::string_view step, long code)
{
    // The code is the library's parse error or the tagged status, and 0 where neither applies.
    auto const code_text = std::to_string(code);
    base::log_warning(base::k_log_provider, "IMAP command failed:",
        { { "TAVRIN_IMAP_COMMAND", command_name(line) }, { "TAVRIN_STEP", step }, { "TAVRIN_CODE", code_text } });
}

} // namespace

// Each failure path logs the command name and returns Failed without a response; a NO keeps its
// response, so its untagged data can still be read.
CommandResponse run_command(ImapSession::Connection& connection, std::string_view line, std::size_t answer_limit)
{
    mailimap* imap = connection.imap.get();
#ifdef TAVRIN_TEST_HOOKS
    // The observer sees each attempt, including those made after the connection broke.
    if (connection.observer) {
        connection.observer(line);
    }
#endif
    if (imap->imap_stream == nullptr) {
        log_command_failure(line, "connection already broken", 0);
        return { imap, nullptr, CommandOutcome::Failed };
    }
    // Each answer gets its own allowance, counted from the socket.
    wire_of(connection).guard.start_answer(answer_limit);
    // A failed write or a failed first read ends as Failed without parsing.
    if (!send_line(imap, line) || mailimap_read_line(imap) == nullptr) {
        log_command_failure(line, "send or read", 0);
        return { imap, nullptr, CommandOutcome::Failed };
    }
    mailimap_response* response = nullptr;
    // The library refuses BAD, BYE and a foreign tag itself.
    if (int const parsed = mailimap_parse_response(imap, &response);
        parsed != MAILIMAP_NO_ERROR || response == nullptr) {
        log_command_failure(line, "answer refused by the IMAP library", parsed);
        return { imap, nullptr, CommandOutcome::Failed };
    }
    // After a successful parse the tagged completion is read without null checks; any status other
    // than OK counts as No.
    int const status = response->rsp_resp_done->rsp_data.rsp_tagged->rsp_cond_state->rsp_type;
    if (status != MAILIMAP_RESP_COND_STATE_OK) {
        log_command_failure(line, "answered NO", status);
    }
    return { imap, response, status == MAILIMAP_RESP_COND_STATE_OK ? CommandOutcome::Ok : CommandOutcome::No };
}

// Nothing when the name cannot be made into a command or the SELECT does not end in OK; otherwise
// the values found in the answer.
std::optional<SelectedFolder> select_folder(ImapSession::Connection& connection, mail::FolderName const& folder)
{
    std::optional<std::string> line = imap_command::select(folder);
    if (!line) {
        return std::nullopt;
    }
    CommandResponse answer = run_command(connection, *line);
    if (!answer.ok()) {
        return std::nullopt;
    }
    mailimap_response const& response = *answer.response();
    // Each code is wrapped in its mail type only when present, so an absent one stays empty.
    return SelectedFolder {
        untagged_code(response, MAILIMAP_RESP_TEXT_CODE_UIDVALIDITY).transform([](std::uint32_t value) {
            return mail::UidValidity { value };
        }),
        untagged_code(response, MAILIMAP_RESP_TEXT_CODE_UIDNEXT).transform([](std::uint32_t value) {
            return mail::Uid { value };
        }),
        untagged_exists(response),
    };
}

} // namespace tavrin::provider
