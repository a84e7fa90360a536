// The header reader of a sync batch on one field at its bound of 64 KiB, in
// five shapes: "=?" openings that never close (what any sender can write),
// the same with a byte that is not UTF-8 in each beside as many plain words
// with one, closed encoded words, and plain text. Each shape is read in time linear in
// the field; the openings once cost the square of it.
//
// The body road on a message whose text part carries such a field as its
// description, which no cut of the message's own header block reaches: it
// too reads in time linear in the field.
//
// BM_ReadOrdinaryHeaders reads the sections of ordinary mail, with and
// without encoded words: the time of one section.
//
// Needs nothing else running. Run the bench or release preset for figures.

#include "provider/header_fields.h"
#include "provider/plain_text.h"

#include <benchmark/benchmark.h>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace tavrin;

// The repeated piece of each shape and its name.
struct Shape {
    char const* name;
    char const* piece;
};

constexpr Shape k_shapes[] = {
    { "unclosed_openings", "=?a?B?x" },
    // Each word holds a byte that is not UTF-8, which the MIME library
    // converts word by word: the unclosed openings cost what the same
    // number of plain words of that kind cost.
    { "unclosed_8bit_openings", "=?a?B?\xE9 " },
    { "plain_8bit_words", "-?a?B?\xE9 " },
    { "closed_words", "=?utf-8?B?w6k=?= " },
    { "plain_text", "plain text " },
};

// A Subject of the shape, just under the field bound so nothing is cut.
std::string section_of(Shape const& shape)
{
    std::string value;
    std::string_view const piece = shape.piece;
    while (value.size() + piece.size() < provider::k_max_field_bytes - 8) {
        value += piece;
    }
    return "Subject: " + value + "\r\nFrom: Ana <ana@example.org>\r\n\r\n";
}

void BM_ReadHeaderFields(benchmark::State& state)
{
    Shape const& shape = k_shapes[static_cast<std::size_t>(state.range(0))];
    std::string const section = section_of(shape);
    for (auto _ : state) {
        auto fields = provider::read_header_fields(section);
        benchmark::DoNotOptimize(fields);
    }
    state.SetLabel(shape.name);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(section.size()));
}
BENCHMARK(BM_ReadHeaderFields)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sections as a server sends them for ordinary mail: the six fields a
// header row keeps, with and without encoded words.
struct OrdinarySection {
    char const* name;
    char const* section;
};

constexpr OrdinarySection k_ordinary_sections[] = {
    { "plain",
        "Subject: Re: Meeting on Thursday\r\nFrom: Ana Silva <ana@example.org>\r\n"
        "Date: Tue, 1 Jul 2003 10:52:37 +0200\r\nMessage-ID: <20030701085237.GA1234@example.org>\r\n"
        "References: <a1@example.org> <b2@example.org>\r\n <c3@example.org>\r\n"
        "In-Reply-To: <c3@example.org>\r\n\r\n" },
    { "encoded_words",
        "Subject: =?utf-8?Q?Re:_Caf=C3=A9_on_Thursday?= =?utf-8?B?4oCUIGFnZW5kYQ==?=\r\n"
        "From: =?iso-8859-1?Q?Andr=E9?= Silva <andre@example.org>\r\n"
        "Date: Tue, 1 Jul 2003 10:52:37 +0200\r\nMessage-ID: <20030701085237.GA1234@example.org>\r\n"
        "References: <a1@example.org> <b2@example.org>\r\n <c3@example.org>\r\n"
        "In-Reply-To: <c3@example.org>\r\n\r\n" },
};

void BM_ReadOrdinaryHeaders(benchmark::State& state)
{
    OrdinarySection const& ordinary = k_ordinary_sections[static_cast<std::size_t>(state.range(0))];
    std::string const section = ordinary.section;
    for (auto _ : state) {
        auto fields = provider::read_header_fields(section);
        benchmark::DoNotOptimize(fields);
    }
    state.SetLabel(ordinary.name);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadOrdinaryHeaders)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A message of two parts whose text part's description is a field of the
// shape at the same length.
std::string message_of(Shape const& shape)
{
    std::string const section = section_of(shape);
    std::string const value = section.substr(9, section.find("\r\n") - 9);
    return "Subject: x\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\n"
           "Content-Type: text/plain\r\nContent-Description: "
        + value + "\r\n\r\nthe text\r\n--m\r\nContent-Type: image/png\r\n\r\nAAAA\r\n--m--\r\n";
}

void BM_OpenBody(benchmark::State& state)
{
    Shape const& shape = k_shapes[static_cast<std::size_t>(state.range(0))];
    std::string const message = message_of(shape);
    for (auto _ : state) {
        auto parsed = provider::ParsedMessage::parse(message);
        if (!parsed || !provider::find_plain_text(*parsed)) {
            state.SkipWithError("the text part was not found");
            return;
        }
    }
    state.SetLabel(shape.name);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(message.size()));
}
BENCHMARK(BM_OpenBody)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
