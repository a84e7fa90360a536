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

namespace tavrin::base {
namespace {

// Only the failure matters to the table below.
template<typename T> sys::SysResult<void> outcome(sys::SysResult<T> const& result)
{
    if (result)
        return {};
    return std::unexpected(result.error());
}

TEST(Sys, EachFailureNamesItsCallAndError)
{
    test_folders::TempFolder const folder;
    ASSERT_TRUE(sys::mkdir(folder.path() / "made", S_IRWXU).has_value());
    auto const lock_file = folder.path() / "lock";
    auto holder = sys::open(lock_file, O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    auto other = sys::open(lock_file, O_RDWR | O_CLOEXEC);
    ASSERT_TRUE(holder.has_value() && other.has_value());
    ASSERT_TRUE(sys::flock(holder->get(), LOCK_EX | LOCK_NB).has_value());
    int const plain_file = other->get(); // not a socket
    std::array<char, 4> buffer {};
    iconv_t const to_utf16 = ::iconv_open("UTF-16LE", "UTF-8");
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
        { "connect", ENOTSOCK,
            [&] {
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
                return outcome(sys::send(-1, buffer.data(), buffer.size(), 0));
            } },
        { "recv", ENOTSOCK,
            [&] {
                return outcome(sys::recv(plain_file, buffer.data(), buffer.size(), 0));
            } },
        { "poll", EINVAL,
            [] {
                return outcome(sys::poll(nullptr, static_cast<nfds_t>(-1), 0));
            } },
        { "iconv", EILSEQ,
            [&] {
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
        EXPECT_EQ(result.error().kind, row.call);
        EXPECT_EQ(result.error().code, row.code) << row.call;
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
    auto const sent = sys::send(left.get(), text.data(), text.size(), MSG_NOSIGNAL);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(*sent, text.size());
    std::array<char, 16> received {};
    auto const got = sys::recv(right.get(), received.data(), received.size(), 0);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(std::string_view(received.data(), *got), text);
    pollfd ready { right.get(), POLLIN, 0 };
    auto const waiting = sys::poll(&ready, 1, 0);
    ASSERT_TRUE(waiting.has_value());
    EXPECT_EQ(*waiting, 0) << "everything sent was read";
}

TEST(Sys, RandomBytesFillTheWholeSpanAndDiffer)
{
    std::array<unsigned char, 32> first {};
    std::array<unsigned char, 32> second {};
    ASSERT_TRUE(sys::fill_random(first).has_value());
    ASSERT_TRUE(sys::fill_random(second).has_value());
    EXPECT_NE(first, second);
    EXPECT_TRUE(sys::fill_random({}).has_value());
}

} // namespace
} // namespace tavrin::base
