// How the hook holds the texts of its two JSON inputs, the payload and the
// log. A lone surrogate escape (\ud800, \udc80) is kept as its own three
// bytes (ED A0..BF 80..BF), so that texts that differ stay different: two
// log keys never merge into one record, and a target matches only a key
// that names the same file. Such a text is no longer UTF-8; these say how
// it names a file, meets the command patterns and is shown.
#pragma once

#include <string>
#include <string_view>

#include "quorvel/common/json.h"

namespace quorvel::revertward {

// How the hook parses a payload or a log whole: strict UTF-8, no
// byte-order mark, lone surrogates kept. The streamed readings read them
// the same way.
json::ParseOptions document_options();

// The name `text` gives the file system, written into `out` when it is not
// the text itself (false: the text is its own name). A low surrogate
// U+DC80..U+DCFF is how a writer that escapes file names escapes an
// undecodable byte 0x80..0xFF, and names that byte. A text holding any
// other lone surrogate, or a NUL beside one, names no file: it comes back
// with a NUL after each surrogate, so that resolution refuses it as it
// refuses a NUL, and no other text gets the same name.
bool file_name(std::string_view text, std::string& out);

// Whether `text` names no file at all: it holds a NUL, or a lone surrogate
// that escapes no byte (file_name's rule). No file system can hold such a
// name, so what lies there is absent.
bool names_no_file(std::string_view text);

// `text` with each lone surrogate as U+FFFD, which has the same length, so
// that offsets into one are offsets into the other: UTF-8 that the command
// patterns can match, and that they match as they would the surrogate (a
// character that is neither white space nor part of a word, and has no
// case). `room` holds the result when it differs from `text`.
std::string_view shown(std::string_view text, std::string& room);

// `text` with each lone surrogate as U+FFFD, in place: the message is
// written as UTF-8.
void show_in_place(std::string& text);

}  // namespace quorvel::revertward
