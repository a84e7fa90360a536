#pragma once
// Internal to the provider: a whole message made ready for the MIME parser
// so that the parser hears of no charset name outside the label table of
// charset_decode.h. The parser keeps every charset name it is asked about
// for the life of the process, and it asks about the name of every encoded
// word in the fields it reads (subjects, addresses, descriptions,
// parameters) and of every parameter that carries its own charset, in
// every part.

#include <string>

namespace tavrin::provider {

// Cuts each such name to its first character where the parser reads it,
// without moving the bytes around it, so every offset into the message
// stays true and the message's own bytes can be put back under the parsed
// structure. An encoded word "=?name?" becomes "=?n*me?" (the parser drops
// what follows a "*" as a language); when the second byte is one no atom
// holds, it stays and the third gives way, so a word the strict reading
// passed over is still passed over. "name'" opening an encoded parameter
// value becomes "n'ame" (the rest joins the language, the value stays).
// No line break, and no blank that folds a line, is changed. Names too
// short to cut are left alone: there are few of them. Bytes that only look
// like these, in a body for instance, are rewritten alike, so a boundary
// and the lines that use it stay the same as each other. Returns whether
// anything changed.
bool cut_unlabelled_charset_names(std::string& message);

} // namespace tavrin::provider
