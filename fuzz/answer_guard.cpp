// The guard that watches server answers before the IMAP library parses
// them. It follows the bytes as they arrive, so how a socket happens to
// split them must not matter: fed whole and fed in pieces (sizes taken from
// the first byte), it must give the same verdict and leave the same
// allowance.

#include "provider/answer_guard.h"

#include "fuzz_support.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace tavrin;
    if (size < 2) {
        return 0;
    }
    // A small allowance now and then, so the length limit is reached too.
    std::size_t const limit = data[0] % 2 == 0 ? provider::k_max_answer_bytes : size / 2;
    std::size_t const piece = data[1] % 16 + 1;
    std::string_view const answer = fuzz::as_text(data + 2, size - 2);

    provider::AnswerGuard whole;
    whole.start_answer(limit);
    bool const whole_accepted = whole.accept(answer);

    provider::AnswerGuard pieces;
    pieces.start_answer(limit);
    bool pieces_accepted = true;
    for (std::size_t at = 0; at < answer.size() && pieces_accepted; at += piece) {
        pieces_accepted = pieces.accept(answer.substr(at, std::min(piece, answer.size() - at)));
    }

    fuzz::require(whole_accepted == pieces_accepted, "the verdict does not depend on how the bytes arrive");
    fuzz::require(whole.bytes_left() == pieces.bytes_left(), "the allowance does not depend on how the bytes arrive");
    return 0;
}
