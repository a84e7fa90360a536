#pragma once
// The two counts of a folder's status (its stored messages at one validity,
// and how many of them hold a body), kept between calls so that a sync does
// not count the whole folder again after every batch. An entry is only used
// while nothing has changed `messages` since it was taken, unless the change
// was a batch that carried the entry forward itself.

#include <cstdint>
#include <optional>
#include <string>

namespace tavrin::storage {

// Rows of `messages` changed through this connection since it was opened,
// by kind, including changes that were rolled back afterwards.
struct MessageRowChanges {
    std::uint64_t inserted = 0;
    std::uint64_t updated = 0;
    std::uint64_t deleted = 0;

    bool operator==(MessageRowChanges const&) const = default;
};

// Where the database stands: this connection's own row changes and the
// engine's count of commits made through other connections.
struct WriteMark {
    MessageRowChanges own;
    std::int64_t others = 0;

    bool operator==(WriteMark const&) const = default;
};

struct FolderCountKey {
    std::string account;
    std::string folder;
    std::uint32_t validity = 0;

    bool operator==(FolderCountKey const&) const = default;
};

struct FolderCounts {
    std::uint32_t messages = 0;
    std::uint32_t bodies = 0;

    bool operator==(FolderCounts const&) const = default;
};

// One folder's counts: sync touches one folder, and the status the page
// asks for between batches is that folder's.
class FolderCountCache {
public:
    // The counts taken at `now`, or none when the entry is for another key
    // or anything was written since.
    [[nodiscard]] std::optional<FolderCounts> find(FolderCountKey const& key, WriteMark const& now) const
    {
        if (!m_entry || m_entry->key != key || m_entry->mark != now) {
            return std::nullopt;
        }
        return m_entry->counts;
    }

    void remember(FolderCountKey key, FolderCounts counts, WriteMark mark)
    {
        m_entry = Entry { std::move(key), counts, mark };
    }

    void forget()
    {
        m_entry.reset();
    }

private:
    struct Entry {
        FolderCountKey key;
        FolderCounts counts;
        WriteMark mark;
    };
    std::optional<Entry> m_entry;
};

} // namespace tavrin::storage
