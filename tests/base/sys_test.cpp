/*
 * Checks the `sys` wrappers around system calls. Every failing wrapper returns an error with
 * source "system", the call's name as its kind, the errno and that errno's generic message. `send`
 * and `recv` move bytes whole across a socket pair, and `write_all` keeps writing through short
 * pipe writes until a full MiB arrives in order. `fill_random` fills spans with differing bytes
 * and accepts an empty one. The failure test first builds real files, a held lock and an iconv
 * converter, then runs a table of lambdas that each provoke exactly one error.
 */
#include "base/sys.h"
#include "support/temp_folder.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tavrin::base {
namespace {

// Only the failure matters to the table below.
template<typename T> sys::SysResult<void> outcome(sys::SysResult<T> const& result)
{
    // The value is dropped and only the error is kept, so rows whose wrappers return different
    // value types all fit one `std::function<SysResult<void>()>`.
    if (result) {
        return {};
    }
    return std::unexpected(result.error());
}

TEST(Sys, EachFailureNamesItsCallAndError)
{
    test_folders::TempFolder const folder;
    // The folder exists from here on, so the mkdir row meets EEXIST instead of succeeding.
    ASSERT_TRUE(sys::mkdir(folder.path() / "made", S_IRWXU).has_value());
    auto const lock_file = folder.path() / "lock";
    auto holder = sys::open(lock_file, O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    // A second open of the file gives a separate open file description. An flock lock belongs to
    // the description, so holder's exclusive lock blocks this one.
    auto other = sys::open(lock_file, O_RDWR | O_CLOEXEC);
    ASSERT_TRUE(holder.has_value() && other.has_value());
    ASSERT_TRUE(sys::flock(holder->get(), LOCK_EX | LOCK_NB).has_value());
    int const plain_file = other->get(); // not a socket
    // Opened write-only, so the read row fails with EBADF even though the descriptor is valid.
    auto const write_only = sys::open(lock_file, O_WRONLY | O_CLOEXEC);
    ASSERT_TRUE(write_only.has_value());
    std::array<std::uint8_t, 4> bytes {};
    std::array<char, 4> buffer {};
    iconv_t const to_utf16 = ::iconv_open("UTF-16LE", "UTF-8");
    // iconv_open signals failure with the all-ones handle rather than a null pointer.
    ASSERT_NE(to_utf16, reinterpret_cast<iconv_t>(-1));

    struct Row {
        std::string_view call;
        int code;
        std::function<sys::SysResult<void>()> make;
    };
    Row const rows[] = {
        { "open", ENOENT,
            [&] {
                return outcome(sys::open(folder.path() / "missing" / "file", O_RDONLY | O_CLOEXEC));
            } },
        { "mkdir", EEXIST,
            [&] {
                return sys::mkdir(folder.path() / "made", S_IRWXU);
            } },
        // The lock belongs to the open file: a second descriptor cannot take it.
        { "flock", EWOULDBLOCK,
            [&] {
                return sys::flock(other->get(), LOCK_EX | LOCK_NB);
            } },
        { "flock", EBADF,
            [] {
                return sys::flock(-1, LOCK_EX);
            } },
        { "fstat", EBADF,
            [] {
                return outcome(sys::fstat(-1));
            } },
        { "lstat", ENOENT,
            [&] {
                return outcome(sys::lstat(folder.path() / "missing"));
            } },
        { "fchmod", EBADF,
            [] {
                return sys::fchmod(-1, S_IRUSR);
            } },
        { "chmod", ENOENT,
            [&] {
                return sys::chmod(folder.path() / "missing", S_IRUSR);
            } },
        { "stat", ENOENT,
            [&] {
                return outcome(sys::stat(folder.path() / "missing"));
            } },
        { "read", EBADF,
            [&] {
                return outcome(sys::read(write_only->get(), bytes.data(), bytes.size()));
            } },
        { "write", EBADF,
            [&] {
                return sys::write_all(-1, bytes);
            } },
        { "mkostemps", ENOENT,
            [&] {
                std::string name = (folder.path() / "missing" / "fileXXXXXX").string();
                return outcome(sys::make_temporary(name, 0, O_CLOEXEC));
            } },
        // The owner holds nothing after the first close.
        { "close", EBADF,
            [&] {
                auto closing = sys::open(lock_file, O_RDONLY | O_CLOEXEC);
                // If the open or the first close fails, success is returned, so the row's
                // ASSERT_FALSE reports the setup failure instead of passing with some other error.
                if (!closing || !sys::close(*closing)) {
                    return sys::SysResult<void> {};
                }
                return sys::close(*closing);
            } },
        { "rename", ENOENT,
            [&] {
                return sys::rename(folder.path() / "missing", folder.path() / "other");
            } },
        { "mmap", EBADF,
            [] {
                return outcome(sys::map_read_only(-1, 1));
            } },
        { "connect", ENOTSOCK,
            [&] {
                // plain_file is a valid descriptor of a regular file, so the socket calls fail
                // with ENOTSOCK rather than EBADF.
                return sys::connect(plain_file, nullptr, 0);
            } },
        { "getsockopt", ENOTSOCK,
            [&] {
                return outcome(sys::socket_error(plain_file));
            } },
        { "setsockopt", ENOTSOCK,
            [&] {
                return sys::set_socket_timeouts(plain_file, std::chrono::seconds { 1 });
            } },
        { "fcntl", EBADF,
            [] {
                return outcome(sys::fcntl_flags(-1));
            } },
        { "send", EBADF,
            [&] {
                // send gets -1 and expects EBADF, while recv gets the file descriptor and expects
                // ENOTSOCK, so both failures are covered.
                return outcome(sys::send(-1, buffer.data(), buffer.size(), 0));
            } },
        { "recv", ENOTSOCK,
            [&] {
                return outcome(sys::recv(plain_file, buffer.data(), buffer.size(), 0));
            } },
        { "poll", EINVAL,
            [] {
                // Casting -1 to nfds_t gives its largest value, far above the descriptor limit, so
                // poll refuses the count with EINVAL before touching the null array.
                return outcome(sys::poll(nullptr, static_cast<nfds_t>(-1), 0));
            } },
        { "iconv", EILSEQ,
            [&] {
                // "a" converts to 2 bytes, then 0xFF can never start a UTF-8 sequence, so iconv
                // stops with EILSEQ. The 16-byte output has room, so E2BIG cannot come first.
                std::string invalid = "a\xff";
                char* in = invalid.data();
                std::size_t in_left = invalid.size();
                std::array<char, 16> out {};
                char* write = out.data();
                std::size_t write_left = out.size();
                return outcome(sys::iconv(to_utf16, &in, &in_left, &write, &write_left));
            } },
    };
    for (auto const& row : rows) {
        auto const result = row.make();
        ASSERT_FALSE(result.has_value()) << row.call;
        EXPECT_EQ(result.error().source, "system") << row.call;
        // No label is streamed here, because a mismatch already prints the expected call name.
        EXPECT_EQ(result.error().kind, row.call);
        EXPECT_EQ(result.error().code, row.code) << row.call;
        // The detail must be exactly the generic_category text for the code, not a custom message.
        EXPECT_EQ(result.error().detail, std::generic_category().message(row.code)) << row.call;
    }
    ::iconv_close(to_utf16);
}

TEST(Sys, BytesCrossASocketPairWhole)
{
    std::array<int, 2> ends {};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
    UniqueFd const left { ends[0] };
    UniqueFd const right { ends[1] };
    std::string_view const text = "a line";
    // MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE.
    auto const sent = sys::send(left.get(), text.data(), text.size(), MSG_NOSIGNAL);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(*sent, text.size());
    std::array<char, 16> received {};
    // The 16-byte buffer holds the 6-byte text, so one recv takes all of it.
    auto const got = sys::recv(right.get(), received.data(), received.size(), 0);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(std::string_view(received.data(), *got), text);
    pollfd ready { right.get(), POLLIN, 0 };
    // A zero timeout returns at once; a count of 0 means no byte is left to read.
    auto const waiting = sys::poll(&ready, 1, 0);
    ASSERT_TRUE(waiting.has_value());
    EXPECT_EQ(*waiting, 0) << "everything sent was read";
}

// A pipe takes far less than a MiB at once: the writes come back short and
// every byte still arrives, in order.
TEST(Sys, WriteAllWritesEveryByteThroughShortWrites)
{
    std::array<int, 2> ends {};
    ASSERT_EQ(::pipe2(ends.data(), O_CLOEXEC), 0);
    UniqueFd reading { ends[0] };
    UniqueFd writing { ends[1] };
    std::vector<std::uint8_t> sent(std::size_t { 1 } << 20);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // The i / 251 term breaks the 256-byte period of i * 7. For example, i = 251 gives 1758
        // mod 256 = 222, not 1757 mod 256 = 221. Chunks landing at the wrong offset would
        // therefore show.
        sent[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    std::vector<std::uint8_t> received;
    // The reader drains the pipe at the same time; without it the pipe fills and write_all blocks
    // forever.
    std::thread reader { [&] {
        std::array<std::uint8_t, 4096> piece {};
        for (;;) {
            auto const got = sys::read(reading.get(), piece.data(), piece.size());
            // read returns 0 at end of file once the write end is closed; an error also ends the
            // loop.
            if (!got || *got == 0) {
                return;
            }
            received.insert(received.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(*got));
        }
    } };
    auto const written = sys::write_all(writing.get(), sent);
    // Closing the write end gives the reader its end of file, so it must come before join.
    EXPECT_TRUE(sys::close(writing).has_value());
    reader.join();
    // Checked only after join: an ASSERT that returned earlier would destroy a joinable thread,
    // which calls std::terminate.
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(received, sent);
}

TEST(Sys, RandomBytesFillTheWholeSpanAndDiffer)
{
    std::array<unsigned char, 32> first {};
    std::array<unsigned char, 32> second {};
    ASSERT_TRUE(sys::fill_random(first).has_value());
    ASSERT_TRUE(sys::fill_random(second).has_value());
    // Two 32-byte draws being equal has a chance of 2^-256, so equality means the span was not
    // filled.
    EXPECT_NE(first, second);
    // An empty span is valid input and must succeed without writing anything.
    EXPECT_TRUE(sys::fill_random({}).has_value());
}

} // namespace
} // namespace tavrin::base
