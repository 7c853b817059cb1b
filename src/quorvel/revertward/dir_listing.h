// Reading a directory whole, only where its listing tells every name a
// look-up finds, spelt as found; and reading a link's target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quorvel::revertward {

enum class Listing {
  Unread,  // not searchable, not readable, or its listing cannot tell absence
  Whole,   // every entry was given
  Cut,     // cut short (too many entries, a read that failed, or `each` refused one)
};

// Gives `each` the name of every entry of the directory `path` that is a
// directory (`is_directory`), a link, or of a kind the listing does not
// tell; plain files and other kinds are left out (a walk takes them as
// written, as it takes absent names). `each` returns false to stop. Reads
// at most `max_entries` entries. With Whole or Cut, `*name_max` is the
// longest name the directory's file system allows: a longer name is no
// entry, yet not absent either (its look-up fails).
Listing read_directory(const std::string& path, std::size_t max_entries, std::uint32_t* name_max,
                       const std::function<bool(std::string_view name, bool is_directory)>& each);

// The target of the link `name` in the directory `dir_fd` (AT_FDCWD: `name`
// is a path); empty when it cannot be read.
std::string read_link_text(int dir_fd, const char* name);

}  // namespace quorvel::revertward
