// The per-line code paths compared byte for byte with their straightforward forms: the coder, the
// zero-byte searches, ternary packing and the light-ink split, on random lines and on lines built
// to put every run and literal boundary where the fast paths change gear (word edges, full
// literals, pairs after 125, 126 and 127 literal bytes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "block.h"
#include "kernel_forms.h"
#include "line_extent.h"
#include "light_split.h"
#include "ternary_pack.h"
#include "reference/reference_coding.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Tests and benchmarks tell the forms apart by their tiers' names, on every processor: each tier up
// to the widest has a name of its own, and a value past the widest is no tier anyone runs.
TEST(Tiers, EveryTierHasANameOfItsOwn) {
    constexpr auto kWidest = static_cast<int>(Tier::kAvx512Vbmi2);
    std::set<std::string> names;
    for (int value = 0; value <= kWidest; ++value) {
        const std::string name = TierName(static_cast<Tier>(value));
        EXPECT_NE(name, "unknown") << "tier " << value;
        EXPECT_TRUE(names.insert(name).second) << "tier " << value << " shares the name " << name;
    }
    EXPECT_STREQ(TierName(static_cast<Tier>(kWidest + 1)), "unknown");
    EXPECT_TRUE(ProcessorHas(Tier::kPortable));
    EXPECT_FALSE(ProcessorHas(static_cast<Tier>(kWidest + 1)));
    // The byte permutes come on top of the 512-bit byte tier, never without it.
    if (ProcessorHas(Tier::kAvx512Vbmi2)) {
        EXPECT_TRUE(ProcessorHas(Tier::kAvx512Bw));
    }
}

struct CoderForm {
    std::string name;
    ByteCoder *encode;
};
std::vector<CoderForm> CoderForms() {
    std::vector<CoderForm> forms;
    for (const auto &form : FormsToRun<ByteCoder>(EncodeBytes, EncodeBytesForms())) forms.push_back({form.name, form.function});
    return forms;
}

// Coded by each form of the library's coder and by the straightforward coder, from a copy placed
// at offset bytes past a word boundary and sized to end with the line, so that the sanitizers see
// any read past it. Around the output stand guard bytes: none before it may change, nor any past
// the room the coder is promised (the longest code and its scratch margin).
void ExpectSameCode(const Bytes &line, std::size_t offset = 0) {
    constexpr std::uint8_t kGuard = 0xA5;
    constexpr std::size_t kGuardBytes = 8;
    Bytes input(offset + line.size(), 0xEE);
    std::copy(line.begin(), line.end(), input.begin() + static_cast<std::ptrdiff_t>(offset));
    const std::uint8_t *in = input.data() + offset;
    const int n = static_cast<int>(line.size());
    const std::size_t room = MaxCodedLineSize(static_cast<std::uint32_t>(n)) + kCodeSlack;
    Bytes slow(kGuardBytes + room + kGuardBytes, kGuard);
    const std::size_t slowLength = reference::EncodeBytes(slow.data() + kGuardBytes, in, n);
    const auto code = [&](const Bytes &out, std::size_t length) {
        return Bytes(out.begin() + kGuardBytes, out.begin() + static_cast<std::ptrdiff_t>(kGuardBytes + length));
    };
    const Bytes guards(kGuardBytes, kGuard);
    for (const CoderForm &form : CoderForms()) {
        Bytes fast(kGuardBytes + room + kGuardBytes, kGuard);
        const std::size_t fastLength = form.encode(fast.data() + kGuardBytes, in, n);
        ASSERT_EQ(fastLength, slowLength) << form.name << ": line of " << n << " bytes at offset " << offset;
        ASSERT_EQ(code(fast, fastLength), code(slow, slowLength))
            << form.name << ": line of " << n << " bytes at offset " << offset;
        ASSERT_EQ(Bytes(fast.begin(), fast.begin() + kGuardBytes), guards) << form.name << ": line of " << n;
        ASSERT_EQ(Bytes(fast.end() - kGuardBytes, fast.end()), guards) << form.name << ": line of " << n;
    }
}

// A line of pieces: (value, count) runs one after another.
Bytes Pieces(std::initializer_list<std::pair<std::uint8_t, int>> pieces) {
    Bytes line;
    for (const auto &[value, count] : pieces) line.insert(line.end(), static_cast<std::size_t>(count), value);
    return line;
}

// n bytes in which no two neighbours are equal, beginning with first.
Bytes Singles(int n, std::uint8_t first = 1) {
    Bytes line;
    for (int i = 0; i < n; ++i) line.push_back(static_cast<std::uint8_t>(first + (i % 2 ? 0x40 : 0) + i / 2));
    return line;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes line;
    for (const Bytes &part : parts) line.insert(line.end(), part.begin(), part.end());
    return line;
}

TEST(FastCoder, MatchesTheStraightforwardCoderOnRandomLinesOfEveryLength) {
    std::mt19937 random(20261214);
    for (int n = 1; n <= 300; ++n) {
        for (int texture = 0; texture < 6; ++texture) {
            Bytes line(static_cast<std::size_t>(n));
            switch (texture) {
            case 0:  // every value: almost only literals
                for (auto &byte : line) byte = static_cast<std::uint8_t>(random());
                break;
            case 1:  // two values: pairs and short runs everywhere
                for (auto &byte : line) byte = static_cast<std::uint8_t>(random() % 2);
                break;
            case 2:  // three values: a mix of everything
                for (auto &byte : line) byte = static_cast<std::uint8_t>((random() % 3) * 0x55);
                break;
            default:  // runs of random lengths up to 300
                for (std::size_t i = 0; i < line.size();) {
                    const auto value = static_cast<std::uint8_t>(random() % 4);
                    for (std::size_t run = 1 + random() % (texture == 3 ? 9 : 300); run > 0 && i < line.size(); --run)
                        line[i++] = value;
                }
            }
            ExpectSameCode(line, static_cast<std::size_t>(random() % 8));
        }
    }
}

TEST(FastCoder, MatchesAtEveryLiteralAndRunBoundary) {
    // A literal of every length up to 300, ended by nothing, a pair, a run of three, or a run of
    // a full repeat and more, then singles again; at every offset from a word boundary.
    for (int literal = 0; literal <= 300; ++literal) {
        for (const int run : {0, 2, 3, 4, 127, 128, 129, 130, 256, 257}) {
            const Bytes line = Cat({Singles(literal, 1), Bytes(static_cast<std::size_t>(run), 0xFF), Singles(5, 9)});
            for (std::size_t offset = 0; offset < 8; ++offset) ExpectSameCode(line, offset);
        }
    }
    // Runs of every length from 1 to 300 between two singles, and lines that are one run.
    for (int run = 1; run <= 300; ++run) {
        ExpectSameCode(Pieces({{1, 1}, {7, run}, {2, 1}}));
        ExpectSameCode(Pieces({{7, run}}));
    }
}

TEST(FastCoder, MatchesOnPairsAfter125To127LiteralBytes) {
    // A pair joins the open literal while it holds 125 bytes or fewer and otherwise starts its own:
    // the pair and what follows it at each holding around the limit, and after a full literal.
    for (int held = 120; held <= 130; ++held) {
        for (int after = 0; after <= 4; ++after) {
            ExpectSameCode(Cat({Singles(held, 3), Pieces({{0xEE, 2}}), Singles(after, 5)}));
            ExpectSameCode(Cat({Singles(held, 3), Pieces({{0xEE, 2}, {0x11, 2}}), Singles(after, 5)}));
            ExpectSameCode(Cat({Singles(held, 3), Pieces({{0xEE, 2}}), Singles(124, 7), Pieces({{0x11, 2}}), Singles(after, 5)}));
        }
    }
}

TEST(FastCoder, MatchesOnStretchesOfPairsAfterEveryKindOfToken) {
    // A stretch of pairs joins the literal before it or goes out as repeats, decided by the token
    // just before the stretch: a single, a run of three or more, the line's start, or a literal
    // left open in an earlier 64-byte step. Lead-ins of every length put the stretch across the
    // steps' edges.
    const Bytes before[] = {{}, Pieces({{0x30, 1}}), Pieces({{0x30, 3}}), Pieces({{0x30, 70}}), Singles(2, 0x31)};
    for (int lead = 0; lead <= 70; ++lead) {
        for (const Bytes &token : before) {
            for (const int pairs : {1, 2, 3, 17, 33}) {
                Bytes stretch;
                for (int k = 0; k < pairs; ++k) stretch.insert(stretch.end(), 2, static_cast<std::uint8_t>(0x80 + k % 2));
                ExpectSameCode(Cat({Pieces({{0x11, lead > 0 ? 3 : 0}}), Singles(lead, 0x41), token, stretch, Singles(3, 0x51)}));
                ExpectSameCode(Cat({Singles(lead, 0x41), token, stretch}));
            }
        }
    }
    // Tokens of lengths 1 to 4 and 70 in random order over long lines, every neighbour distinct.
    std::mt19937 random(1214);
    for (int line = 0; line < 400; ++line) {
        Bytes bytes;
        std::uint8_t value = 0;
        const int n = 1 + static_cast<int>(random() % 900);
        while (static_cast<int>(bytes.size()) < n) {
            constexpr int kLengths[] = {1, 1, 1, 2, 2, 2, 2, 3, 4, 70};
            value = static_cast<std::uint8_t>(value + 1 + random() % 3);
            bytes.insert(bytes.end(), static_cast<std::size_t>(kLengths[random() % 10]), value);
        }
        bytes.resize(static_cast<std::size_t>(n));
        ExpectSameCode(bytes, static_cast<std::size_t>(random() % 8));
    }
}

TEST(FastCoder, ZeroRunsMatchTheStraightforwardCode) {
    for (int n = 1; n <= 1200; ++n) {
        Bytes fast(MaxCodedLineSize(static_cast<std::uint32_t>(n)), 0xA5), slow = fast;
        ASSERT_EQ(EncodeZeroRun(fast.data(), n), reference::EncodeZeroRun(slow.data(), n)) << n;
        ASSERT_EQ(fast, slow) << n;
    }
}

// The forms of the zero searches this processor runs: the ones the searches pick, and each by name.
struct SearchForm {
    std::string name;
    ZeroSearch *first;
    ZeroSearch *last;
};
std::vector<SearchForm> SearchForms() {
    const auto firsts = FormsToRun<ZeroSearch>(FirstNonZeroByte, FirstNonZeroByteForms());
    const auto lasts = FormsToRun<ZeroSearch>(LastNonZeroByte, LastNonZeroByteForms());
    std::vector<SearchForm> forms;
    for (std::size_t k = 0; k < firsts.size() && k < lasts.size(); ++k) {
        EXPECT_EQ(firsts[k].name, lasts[k].name) << "both searches have a form for every tier";
        forms.push_back({firsts[k].name, firsts[k].function, lasts[k].function});
    }
    EXPECT_EQ(firsts.size(), lasts.size());
    return forms;
}

TEST(FastZeroSearch, FindsTheSameBytesAsAByteByByteSearch) {
    std::mt19937 random(7);
    const std::vector<SearchForm> forms = SearchForms();
    const auto expectSame = [&](const Bytes &line, int from, int to) {
        const int first = reference::FirstNonZeroByte(line.data(), from, to);
        const int last = reference::LastNonZeroByte(line.data(), from, to);
        for (const SearchForm &form : forms) {
            ASSERT_EQ(form.first(line.data(), from, to), first) << form.name << ": " << line.size() << " " << from << " " << to;
            ASSERT_EQ(form.last(line.data(), from, to), last) << form.name << ": " << line.size() << " " << from << " " << to;
        }
    };
    // One inked byte at every place of lines up to 300 bytes, searched from and to the places where
    // the word and block steps begin and end: the line's ends, a word and a block of each size in
    // from them, and either side of the inked byte; then sparse random lines over random ranges.
    for (int n = 1; n <= 300; ++n) {
        Bytes line(static_cast<std::size_t>(n), 0);
        for (int inked = -1; inked < n; ++inked) {
            if (inked >= 0) line[static_cast<std::size_t>(inked)] = static_cast<std::uint8_t>(1 + random() % 255);
            const int froms[] = {0, 1, 8, 9, 64, 65, 128, 129, 256, 257, inked, inked + 1};
            const int tos[] = {n, n - 1, n - 8, n - 9, n - 64, n - 65, n - 128, n - 129, n - 256, n - 257, inked, inked + 1};
            for (const int from : froms) {
                for (const int to : tos) {
                    if (from < 0 || to > n || from > to) continue;
                    expectSame(line, from, to);
                }
            }
            if (inked >= 0) line[static_cast<std::size_t>(inked)] = 0;
        }
    }
    for (int trial = 0; trial < 2000; ++trial) {
        Bytes line(1 + random() % 3000, 0);
        for (int marks = static_cast<int>(random() % 4); marks > 0; --marks) line[random() % line.size()] = 0x80;
        const int n = static_cast<int>(line.size());
        const int from = static_cast<int>(random() % static_cast<unsigned>(n + 1));
        const int to = from + static_cast<int>(random() % static_cast<unsigned>(n - from + 1));
        expectSame(line, from, to);
    }
}

// The vector forms read memory in aligned blocks (64 bytes in the 512-bit form, 32 in the 256-bit
// one), so where a range lies within its block decides where they change gear. The range is placed
// at every offset from a 64-byte boundary, inked bytes stand outside it (which no search may
// report) and one inside at each place where a block of either size begins or ends.
TEST(FastZeroSearch, FindsTheSameBytesWhereverTheRangeLiesInMemory) {
    const std::vector<SearchForm> forms = SearchForms();
    constexpr int kLead = 64;  // bytes before the range, and after it
    for (const int n : {1, 2, 63, 64, 65, 127, 128, 129, 255, 256, 257, 319, 320, 321, 620}) {
        // A 64-byte aligned stretch of memory, the range at offset kLead + shift within it.
        std::vector<std::uint8_t> storage(static_cast<std::size_t>(n + 3 * kLead + 64));
        std::uint8_t *const aligned =
            storage.data() + (64 - reinterpret_cast<std::uintptr_t>(storage.data()) % 64) % 64;
        for (int shift = 0; shift < 64; ++shift) {
            std::uint8_t *const line = aligned + shift;
            const int from = kLead, to = kLead + n;
            std::fill(aligned, aligned + n + 2 * kLead + 64, std::uint8_t{0});
            // Beside each end one zero byte, so that a byte read outside the range changes the
            // answer (from - 1 and to are the answers for a blank range).
            for (int k = 0; k < from - 1; ++k) line[k] = 0x11;
            for (int k = to + 1; k < to + kLead; ++k) line[k] = 0x22;
            // Blank first, then one inked byte at each place where a 32-byte block of memory (and so
            // a 64-byte one) starts or ends, and at the range's ends.
            std::vector<int> places = {-1, from, to - 1};
            for (int k = from; k < to; ++k) {
                const auto address = reinterpret_cast<std::uintptr_t>(line + k);
                if (address % 32 == 0 || address % 32 == 31) places.push_back(k);
            }
            for (const int inked : places) {
                if (inked >= 0) line[inked] = 0x80;
                const int first = reference::FirstNonZeroByte(line, from, to);
                const int last = reference::LastNonZeroByte(line, from, to);
                for (const SearchForm &form : forms) {
                    ASSERT_EQ(form.first(line, from, to), first) << form.name << ": " << n << " at " << shift;
                    ASSERT_EQ(form.last(line, from, to), last) << form.name << ": " << n << " at " << shift;
                }
                if (inked >= 0) line[inked] = 0;
            }
        }
    }
}

// Line preparation leaves out the edge masking when the printable range begins and ends on byte
// boundaries, because there it cannot change a byte. Checked on sparse random lines of every
// depth with every aligned pair of skips; unaligned ones are counted to show the masking does
// rewrite lines there, so the comparison is not empty.
TEST(FastEdgeMasking, ChangesNoByteWhenTheRangeFallsOnByteBoundaries) {
    std::mt19937 random(17);
    int rewrittenUnaligned = 0;
    for (const int bits : {1, 2, 4}) {
        const int perByte = 8 / bits;
        for (int trial = 0; trial < 300; ++trial) {
            const int bytes = 1 + static_cast<int>(random() % 12);
            Bytes line(static_cast<std::size_t>(bytes), 0);
            for (auto &byte : line)
                if (random() % 3 == 0) byte = static_cast<std::uint8_t>(random());
            const int width = bytes * perByte;
            for (int left = 0; left < width; ++left) {
                for (int right = 0; left + right < width; ++right) {
                    Bytes masked = line;
                    WriteEdgeBytes(masked.data(), MaskEdgeBytes(masked.data(), bits, static_cast<std::int16_t>(left),
                                                                static_cast<std::int16_t>(width - left - right)));
                    if (left % perByte == 0 && right % perByte == 0)
                        ASSERT_EQ(masked, line) << bits << "-bit, skips " << left << " and " << right;
                    else if (masked != line)
                        ++rewrittenUnaligned;
                }
            }
        }
    }
    EXPECT_GT(rewrittenUnaligned, 0);
}

TEST(FastPacking, MatchesPixelByPixelPackingForEveryLength) {
    // A random table: every index the packing forms picks a different byte.
    std::mt19937 random(11);
    Bytes table(1024);
    for (auto &entry : table) entry = static_cast<std::uint8_t>(random());
    for (int n = 1; n <= 300; ++n) {
        for (int trial = 0; trial < 4; ++trial) {
            Bytes line(static_cast<std::size_t>(n) + 4, 0x5A);  // bytes past n must not be read into the result
            for (int i = 0; i < n; ++i) line[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(random());
            Bytes fast = line, slow = line;
            ASSERT_EQ(PackTernary(fast.data(), n, table.data()), reference::PackTernary(slow.data(), n, table.data())) << n;
            ASSERT_EQ(fast, slow) << n;
        }
    }
}

TEST(FastSplit, MatchesPixelByPixelSplitForEveryLength) {
    const auto forms = FormsToRun<LightSplit>(SplitLightInk, SplitLightInkForms());
    std::mt19937 random(13);
    for (int n = 1; n <= 300; ++n) {
        for (int texture = 0; texture < 6; ++texture) {
            Bytes line(static_cast<std::size_t>(n));
            for (auto &byte : line) {
                if (texture == 0) byte = static_cast<std::uint8_t>(random());  // values 8 to 15 as well
                if (texture == 1) byte = static_cast<std::uint8_t>(0x11 * (1 + 2 * (random() % 3)));  // flat 1, 3, 5
                if (texture == 2) byte = static_cast<std::uint8_t>((random() % 8) << 4 | (random() % 8));
                // Sparse: blank stretches of every length between inked bytes, so that the
                // alternation of 1, 3 and 5 has to carry over blank words.
                if (texture == 3) byte = random() % 6 == 0 ? static_cast<std::uint8_t>(random()) : 0;
                if (texture == 4) byte = random() % 12 == 0 ? static_cast<std::uint8_t>(0x11 * (1 + 2 * (random() % 3))) : 0;
                // Mostly values that never alternate (taken in wide steps), with now and then a
                // byte of 1, 3 or 5 whose flags must carry across those steps.
                if (texture == 5) {
                    constexpr std::uint8_t kSteady[] = {0, 2, 4, 6, 7, 8, 11, 15};
                    byte = static_cast<std::uint8_t>(kSteady[random() % 8] << 4 | kSteady[random() % 8]);
                    if (random() % 40 == 0) byte = static_cast<std::uint8_t>(0x11 * (1 + 2 * (random() % 3)));
                }
            }
            const std::size_t out = static_cast<std::size_t>((n + 1) / 2);
            Bytes slowDark(out + 2, 0xA5), slowLight(out + 2, 0xA5);
            const int slowLength = reference::SplitLightInk(line.data(), n, slowDark.data(), slowLight.data());
            for (const auto &form : forms) {
                Bytes fastDark(out + 2, 0xA5), fastLight(out + 2, 0xA5);
                ASSERT_EQ(form.function(line.data(), n, fastDark.data(), fastLight.data()), slowLength) << form.name;
                ASSERT_EQ(fastDark, slowDark) << form.name << ": " << n;
                ASSERT_EQ(fastLight, slowLight) << form.name << ": " << n;
            }
        }
    }
}

}  // namespace
