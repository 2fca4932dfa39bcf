// Built-in tone curves written into loaded "ZRHT" bodies of both layouts, and the bodies refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "step_results.h"
#include "tone_curves.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores the low byte first whatever the host's own order, as the bodies are in file order:
// 0x44000100 becomes 00 01 00 44. The caller must leave four bytes from the position on, since no
// bound is checked.
void PutWord(Bytes &body, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) body[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Spells a curve out as a little-endian body holds it, without the library's own copying, so that
// it can serve as the expected value. Entry i takes bytes 2i and 2i + 1; an entry of 4080 (0x0FF0)
// becomes F0 0F.
Bytes CurveBytes(const ToneCurve &curve) {
    Bytes bytes(512);
    for (std::size_t i = 0; i < 256; ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(curve[i] & 0xFF);
        // The cast to an unsigned type comes before the shift, so a negative entry would give its
        // plain high byte and no sign bits.
        bytes[2 * i + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(curve[i]) >> 8);
    }
    return bytes;
}

// Copies the range, so a slice taken before a change keeps the old bytes. The range must lie
// inside the body.
Bytes Slice(const Bytes &body, std::size_t at, std::size_t length) {
    return Bytes(body.begin() + static_cast<long>(at), body.begin() + static_cast<long>(at + length));
}

// A body of distinct filler bytes, so that any byte changed by mistake shows.
Bytes Filler(std::size_t size) {
    Bytes body(size);
    // The step of 7 is odd, so the low byte runs through 256 different values (3, 10, 17 and so
    // on) before it repeats.
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return body;
}

// The context refers to the fixture's own device and adjustments, so a test sets its values with
// Adjust and then passes the same context to the step. Each test gets a new fixture and starts
// with all values at 0.
class ToneCurves : public ::testing::Test {
  protected:
    ToneCurves() {
        device.deviceClass = 1;
        context.device = &device;
        context.adjustments = adjustments;
        context.hostOrder = HostOrder::Little;
    }
    // Fills the slots from 0 upwards and leaves those beyond the list as they were. The array has
    // eight slots, so a longer list would write past it; the tests here pass six values, one for
    // each colour index from 0 to 5.
    void Adjust(std::initializer_list<std::int16_t> values) {
        std::size_t k = 0;
        for (std::int16_t value : values) adjustments[k++] = value;
    }
    DeviceInfo device{};
    std::int16_t adjustments[8] = {};
    CalibrationContext context{};
};

// The value at position i belongs to the curve at byte 512 * i. With 3, 0, -3, 0 the curves at 0
// and 1024 are replaced, and those at 512 and 1536 stay. The last slice, 1536 + 552 = 2088 bytes,
// reaches the end of the body and so includes the 40 bytes behind the curves.
TEST_F(ToneCurves, PlainSectionTakesTheCurvesOfItsValuesAndKeepsTheRest) {
    Adjust({3, 0, -3, 0, 0, 0});
    const Bytes before = Filler(4 * 512 + 40);
    Bytes body = before;
    ASSERT_EQ(ApplyToneCurves(context, 1200, body), kOk);
    EXPECT_EQ(Slice(body, 0, 512), CurveBytes(*LookUpCurve(1200, 3, 0)));
    EXPECT_EQ(Slice(body, 512, 512), Slice(before, 512, 512)) << "value 0 keeps the curve";
    EXPECT_EQ(Slice(body, 1024, 512), CurveBytes(*LookUpCurve(1200, -3, 2)));
    EXPECT_EQ(Slice(body, 1536, 552), Slice(before, 1536, 552)) << "curve 3 and the tail untouched";
}

// Having nothing to write counts as success, not as failure. Table 1200 stays because its values
// are 0; the other three numbers stay although their values are 3 or -3.
TEST_F(ToneCurves, BodiesWithNothingToChangeStayByteForByte) {
    struct Case {
        std::int32_t id;
        std::initializer_list<std::int16_t> values;
    };
    for (const Case &c : {Case{1200, {0, 0, 0, 0, 0, 0}}, Case{1300, {3, 3, 3, 3, 3, 3}},
                          Case{1203, {3, -3, 3, -3, 3, -3}}, Case{99, {3, 3, 3, 3, 3, 3}}}) {
        Adjust(c.values);
        const Bytes before = Filler(7 * 512);
        Bytes body = before;
        EXPECT_EQ(ApplyToneCurves(context, c.id, body), kOk) << c.id;
        EXPECT_EQ(body, before) << c.id;
    }
}

// The body has 2047 bytes where four curves need 2048. The length must be judged before the first
// copy: the first three curves would fit, and writing them before noticing the fourth would leave
// a refused body half changed.
TEST_F(ToneCurves, PlainBodyShorterThanItsCurvesIsRefusedUntouched) {
    Adjust({3, 3, 3, 3, 0, 0});
    const Bytes before = Filler(4 * 512 - 1);
    Bytes body = before;
    EXPECT_EQ(ApplyToneCurves(context, 1201, body), kFileFailed);
    EXPECT_EQ(body, before);
    Bytes empty;
    EXPECT_EQ(ApplyToneCurves(context, 1201, empty), kFileFailed);
}

// A tagged body: header, entries, then sub-blocks of 64 bytes each followed by their curve.
struct TaggedBody {
    // Tag and value of each entry, in file order. The order matters, because a count has to come
    // before the offsets it covers.
    std::vector<std::pair<std::uint8_t, std::uint32_t>> entries;
    std::vector<std::int32_t> colourIndexes;  // one sub-block each
    std::uint32_t descriptor = kCurveDescriptor;
    std::uint8_t subBlockTag = kSubBlockCountTag;

    // The 16 bytes of header and 8 for each entry come first, then 576 for each earlier sub-block
    // with its curve. With three entries the sub-blocks start at 40 and 616. The result moves when
    // an entry is added, so offsets hold only for the final number of entries.
    std::size_t SubBlockAt(std::size_t s) const { return 16 + 8 * entries.size() + s * (64 + 512); }

    // Starts from filler and overwrites just the words set below, so the remaining bytes of the
    // header and the sub-blocks hold arbitrary values that a reader must not depend on. The
    // entries are written as they stand, even when they contradict the sub-blocks, which is how
    // the refused bodies are made.
    Bytes Build() const {
        Bytes body = Filler(SubBlockAt(colourIndexes.size()));
        PutWord(body, 0, kTaggedMagic);
        PutWord(body, 8, static_cast<std::uint32_t>(entries.size()));
        for (std::size_t e = 0; e < entries.size(); ++e) {
            // The tag is the top byte of the word. The low 24 bits are deliberately not zero, so a
            // reader that compared the whole word with a tag would fail.
            PutWord(body, 16 + 8 * e, static_cast<std::uint32_t>(entries[e].first) << 24 | 0x123456);
            PutWord(body, 20 + 8 * e, entries[e].second);
        }
        for (std::size_t s = 0; s < colourIndexes.size(); ++s) {
            const std::size_t at = SubBlockAt(s);
            PutWord(body, at + 24, static_cast<std::uint32_t>(subBlockTag) << 24);
            // An index of -1 is stored as 0xFFFFFFFF and has to be read back as a signed number.
            PutWord(body, at + 28, static_cast<std::uint32_t>(colourIndexes[s]));
            PutWord(body, at + 56, descriptor);
            // Offset of the curve counted from the start of its sub-block, not of the body; 64
            // puts it directly behind the sub-block.
            PutWord(body, at + 60, 64);
        }
        return body;
    }

    // Entries listing every sub-block under one count.
    static TaggedBody Listing(std::vector<std::int32_t> colours) {
        TaggedBody tagged;
        tagged.colourIndexes = std::move(colours);
        const std::size_t n = tagged.colourIndexes.size();
        tagged.entries.push_back({kSubBlockCountTag, static_cast<std::uint32_t>(n)});
        for (std::size_t s = 0; s < n; ++s) tagged.entries.push_back({kSubBlockOffsetTag, 0});
        // The offsets are filled in by a second loop because SubBlockAt depends on the number of
        // entries, which is final only after the first loop.
        for (std::size_t s = 0; s < n; ++s) tagged.entries[1 + s].second = static_cast<std::uint32_t>(tagged.SubBlockAt(s));
        return tagged;
    }
};

// The colour index stored in a sub-block chooses the value and the curve, not its position in the
// list: the first sub-block has index 1 and takes value 3, and the sixth has index 0 and takes -3.
TEST_F(ToneCurves, TaggedSubBlocksTakeTheCurveOfTheirColourIndex) {
    Adjust({-3, 3, 0, 3, 0, 0});
    const TaggedBody tagged = TaggedBody::Listing({1, 2, 3, 4, 5, 0, -1});
    const Bytes before = tagged.Build();
    Bytes body = before;
    ASSERT_EQ(ApplyToneCurves(context, 1204, body), kOk);
    auto curveOf = [&](const Bytes &bytes, std::size_t s) { return Slice(bytes, tagged.SubBlockAt(s) + 64, 512); };
    EXPECT_EQ(curveOf(body, 0), CurveBytes(*LookUpCurve(1204, 3, 1)));
    EXPECT_EQ(curveOf(body, 1), curveOf(before, 1)) << "value 0";
    EXPECT_EQ(curveOf(body, 2), CurveBytes(*LookUpCurve(1204, 3, 3)));
    EXPECT_EQ(curveOf(body, 3), curveOf(before, 3)) << "slot 4 holds no built-in curve";
    EXPECT_EQ(curveOf(body, 4), curveOf(before, 4)) << "slot 5 holds no built-in curve";
    EXPECT_EQ(curveOf(body, 5), CurveBytes(*LookUpCurve(1204, -3, 0)));
    EXPECT_EQ(curveOf(body, 6), curveOf(before, 6)) << "a negative index names no colour";
    // Nothing but the curves changed.
    for (std::size_t s : {0u, 2u, 5u}) std::memcpy(body.data() + tagged.SubBlockAt(s) + 64, before.data() + tagged.SubBlockAt(s) + 64, 512);
    EXPECT_EQ(body, before);
}

TEST_F(ToneCurves, TaggedBodiesThatAreRefused) {
    Adjust({3, 3, 3, 3, 0, 0});
    struct Case {
        const char *what;
        TaggedBody tagged;
        Status expected;
    };
    // Takes the body description by value, so a case changes its own copy and the shared one stays
    // valid for the next case.
    auto with = [](TaggedBody tagged, auto change) {
        change(tagged);
        return tagged;
    };
    const TaggedBody two = TaggedBody::Listing({0, 1});
    const Case cases[] = {
        {"only ignored entries", with(TaggedBody{}, [](TaggedBody &t) { t.entries = {{kIgnoredTag, 5}, {kIgnoredTag, 9}}; }), kOk},
        {"no entries", TaggedBody{}, kOk},
        {"count 7, nothing listed", with(TaggedBody{}, [](TaggedBody &t) { t.entries = {{kSubBlockCountTag, 7}}; }), kOk},
        {"count 8", with(TaggedBody{}, [](TaggedBody &t) { t.entries = {{kSubBlockCountTag, 8}}; }), kFileFailed},
        {"offset before count", with(two, [](TaggedBody &t) { std::swap(t.entries[0], t.entries[1]); }), kFileFailed},
        {"offset after a negative count",
         with(two, [](TaggedBody &t) { t.entries[0].second = static_cast<std::uint32_t>(-1); }), kFileFailed},
        {"more offsets than the count", with(two, [](TaggedBody &t) { t.entries[0].second = 1; }), kFileFailed},
        {"unknown tag", with(two, [](TaggedBody &t) { t.entries.push_back({0x77, 0}); }), kFileFailed},
        {"descriptor bit 31 set", with(two, [](TaggedBody &t) { t.descriptor |= 0x80000000u; }), kFileFailed},
        {"descriptor bit 30 clear", with(two, [](TaggedBody &t) { t.descriptor &= ~0x40000000u; }), kFileFailed},
        {"descriptor bits 26 to 29 not 1", with(two, [](TaggedBody &t) { t.descriptor = 0x48000100; }), kFileFailed},
        {"descriptor of 255 entries", with(two, [](TaggedBody &t) { t.descriptor = 0x440000FF; }), kFileFailed},
        {"sub-block tag not 0xF8", with(two, [](TaggedBody &t) { t.subBlockTag = 0xF9; }), kFileFailed},
        {"offset past the body", with(two, [](TaggedBody &t) { t.entries[2].second = 0xFFFFFFF0u; }), kFileFailed},
    };
    for (const Case &c : cases) {
        Bytes body = c.tagged.Build();
        EXPECT_EQ(ApplyToneCurves(context, 1200, body), c.expected) << c.what;
    }
}

// With one sub-block the body is 16 + 2 * 8 + 576 = 608 bytes long. A count of 1000 entries would
// need 8016. A curve at offset 65 would end at 32 + 65 + 512 = 609, one byte too far. Twelve bytes
// hold the magic and the count but not the whole header.
TEST_F(ToneCurves, TaggedCountsAndOffsetsReachingPastTheBodyAreRefused) {
    Adjust({3, 3, 3, 3, 0, 0});
    TaggedBody tagged = TaggedBody::Listing({0});
    Bytes body = tagged.Build();
    Bytes entriesPastEnd = body;
    PutWord(entriesPastEnd, 8, 1000);
    EXPECT_EQ(ApplyToneCurves(context, 1200, entriesPastEnd), kFileFailed);
    Bytes curvePastEnd = body;
    PutWord(curvePastEnd, tagged.SubBlockAt(0) + 60, 64 + 1);
    EXPECT_EQ(ApplyToneCurves(context, 1200, curvePastEnd), kFileFailed);
    Bytes headerOnly(body.begin(), body.begin() + 12);
    EXPECT_EQ(ApplyToneCurves(context, 1200, headerOnly), kFileFailed);
}

// Two listed sub-blocks, the first changed on the body as loaded. Whether a body is refused is
// decided on the body as loaded, whatever the values (with 0 for colour 0 its curve is not
// written), and a refused body keeps every byte. A curve that would overwrite a listed sub-block
// (its own or another's) is refused; two sub-blocks may share one curve.
TEST_F(ToneCurves, TaggedBodyIsJudgedAsLoadedBeforeAnyCurveIsWritten) {
    const TaggedBody tagged = TaggedBody::Listing({0, 1});
    // These are 40 and 616, in a body of 1192 bytes. A first curve at offset 164 covers bytes 204
    // to 715 and so the whole second sub-block; at 72 it ends at 624 and covers just its first
    // eight bytes; at 64 it ends exactly at 616, which is allowed.
    const std::size_t first = tagged.SubBlockAt(0), second = tagged.SubBlockAt(1);
    struct Case {
        const char *what;
        std::size_t at;  // the word changed
        std::uint32_t value;
        Status expected;
    };
    const Case cases[] = {
        {"second sub-block's descriptor broken", second + 56, 0, kFileFailed},
        {"first curve over the second sub-block's words", first + 60, 64 + 100, kFileFailed},
        {"first curve over the second sub-block's unread bytes", first + 60, 64 + 8, kFileFailed},
        {"curve over its own sub-block", first + 60, 32, kFileFailed},
        {"first curve ending where the second sub-block starts", first + 60, 64, kOk},
        {"both sub-blocks on the second one's curve", first + 60, static_cast<std::uint32_t>(second + 64 - first), kOk},
    };
    for (const Case &c : cases) {
        for (const std::int16_t value : {0, 3}) {
            // Colour 1 keeps the value 3 in both rounds, so there is a curve to write even when
            // colour 0 has none, and a body refused too late would show it.
            Adjust({value, 3, 0, 0, 0, 0});
            Bytes before = tagged.Build();
            PutWord(before, c.at, c.value);
            Bytes body = before;
            EXPECT_EQ(ApplyToneCurves(context, 1200, body), c.expected) << c.what << ", value " << value;
            if (c.expected != kOk) {
                EXPECT_EQ(body, before) << c.what << ", value " << value;
            }
        }
    }
    // Where two sub-blocks share a curve, the later one's curve is the one that stays.
    Adjust({-3, 3, 0, 0, 0, 0});
    Bytes shared = tagged.Build();
    // The offset is 616 + 64 - 40 = 640, so both curves lie at byte 680. Colour 0 has -3 and
    // colour 1 has 3, which makes the two writes distinguishable.
    PutWord(shared, first + 60, static_cast<std::uint32_t>(second + 64 - first));
    ASSERT_EQ(ApplyToneCurves(context, 1200, shared), kOk);
    EXPECT_EQ(Slice(shared, second + 64, 512), CurveBytes(*LookUpCurve(1200, 3, 1)));
}

// The count is an upper limit, not an exact number: 5 is announced and one offset follows, and the
// listed sub-block still gets its curve.
TEST_F(ToneCurves, CountAboveTheListedOffsetsUsesTheListedOnes) {
    Adjust({3, 3, 3, 3, 0, 0});
    TaggedBody tagged = TaggedBody::Listing({2});
    tagged.entries[0].second = 5;
    Bytes body = tagged.Build();
    ASSERT_EQ(ApplyToneCurves(context, 1202, body), kOk);
    EXPECT_EQ(Slice(body, tagged.SubBlockAt(0) + 64, 512), CurveBytes(*LookUpCurve(1202, 3, 2)));
}

TEST_F(ToneCurves, OnABigEndianHostCurvesAreWrittenInFileOrder) {
    // Built-in entries are host numbers; a big-endian host swaps them into the file's order. Here
    // the conversion path runs on a little-endian machine, so the bytes come out swapped.
    context.hostOrder = HostOrder::Big;
    Bytes curve(512, 0xEE);
    const CurveSet &set = kCurveSets[0];
    // The span has a fixed length of 512, so the vector must hold exactly that many bytes. The
    // last two arguments are the value and the slot, in the order LookUpCurve takes them.
    CopyToneCurve(context, set, std::span<std::uint8_t, 512>(curve), 3, 1);
    Bytes swapped = CurveBytes(*LookUpCurve(set.id, 3, 1));
    for (std::size_t i = 0; i < 512; i += 2) std::swap(swapped[i], swapped[i + 1]);
    EXPECT_EQ(curve, swapped);

    Bytes untouched(512, 0xEE);
    CopyToneCurve(context, set, std::span<std::uint8_t, 512>(untouched), 0, 1);
    EXPECT_EQ(untouched, Bytes(512, 0xEE)) << "the unchanged value neither copies nor converts";
}

}  // namespace
