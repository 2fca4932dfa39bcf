// OutputFlush, OutputFormFeed and OutputComplete: the end of pages in normal and continuous mode.
#include <gtest/gtest.h>

#include <cstring>

#include "fault_injection.h"
#include "job_recorder.h"
#include "page_reader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::JobRecorder;
using testing_support::MakeJob;
using testing_support::OwnedLine;

// Two six-byte commands, each ESC ( and a letter, a length of 1 with its low byte first, and one
// byte of content. The 8 in the second matches the 8 lines a band of the continuous jobs whose
// first piece is compared with this.
Bytes PageHeader8() { return {0x1B, 0x28, 0x49, 0x01, 0x00, 0x01, 0x1B, 0x28, 0x4A, 0x01, 0x00, 0x08}; }

// Sixteen black-plane pixels at 1 bit each, the first four set. A printed line like this takes
// three bytes in a block, a count the length check in the first band test relies on.
OwnedLine KLine(std::int32_t lineNumber) {
    OwnedLine line(lineNumber);
    line.Plane(0, {0xF0, 0x00}, 16);
    return line;
}

// Quality 7 is not in the mode table and reads row 0, so every plane has 1 bit a pixel and no
// light split. Resolution 300 gives 8 lines a band.
JobParameters Normal() { return MakeJob({.quality = 7, .resolution = 300}); }
// Continuous mode brings 600 down from 16 lines a band to 8, so band numbers in both kinds of job
// are the line number divided by 8.
JobParameters Continuous() { return MakeJob({.quality = 7, .resolution = 600, .continuous = true}); }

// The plane blocks of a piece list: pieces that begin ESC ( F.
std::vector<Bytes> Blocks(const std::vector<Bytes> &pieces) {
    std::vector<Bytes> blocks;
    // The size test protects the read of piece[2] and lets callers skip a whole five-byte header:
    // ESC ( F and a two-byte length. Only the start of a piece is looked at, so a piece counts as
    // one block at most.
    for (const Bytes &piece : pieces)
        if (piece.size() >= 5 && piece[2] == 0x46) blocks.push_back(piece);
    return blocks;
}

// Where a page's bands lie, read from its commands: the band position of each block (skips and bands
// before it) and the bands skipped in all.
struct BandPositions {
    // One entry for each band that has blocks, counted from 0, however many planes the band holds.
    std::vector<long long> blockBands;
    long long skipped = 0;
};

// Replays the commands with a running band number. It is 64 bits wide because at one line a band
// the top band is 2147483647, and stepping past it would overflow an int.
BandPositions ReadBandPositions(const Bytes &page) {
    std::vector<stream::Command> commands;
    stream::ReadError error;
    EXPECT_TRUE(stream::ReadCommands(page, commands, error)) << error.message;
    BandPositions positions;
    long long band = 0;
    // An L command tells how many planes, and so how many F blocks, make up a band. On a page
    // without an L the count stays 0 and no band is ever complete, so only the first block gets a
    // position; that is enough for a continuous job's later page with a single block.
    std::size_t blocksPerBand = 0, blocksInBand = 0;
    for (const auto &command : commands) {
        if (command.letter == 'e') {
            band += command.skipCount;
            positions.skipped += command.skipCount;
        } else if (command.letter == 'L') {
            blocksPerBand = command.planes.size();
        } else if (command.letter == 'F') {
            // The position is noted at the band's first block, and the band number moves on only
            // after its last one, so the planes of one band share a position.
            if (blocksInBand == 0) positions.blockBands.push_back(band);
            if (++blocksInBand == blocksPerBand) ++band, blocksInBand = 0;
        }
    }
    return positions;
}

// The band that holds the highest line number a host can pass is handed out like any other, with
// the skip before it, at every band height: the band arithmetic must not run past the top.
TEST(Flush, HandsOutTheBandOfTheHighestLineNumber) {
    constexpr std::int32_t kTop = 2147483647;
    struct Case {
        std::int16_t resolution;  // 600: 16 lines a band, 300: 8, 360: 1
        std::vector<std::int32_t> lines;
    };
    // The pairs cover both outcomes. At 8 lines a band, kTop - 6 and kTop share band 268435455 and
    // give one entry; at 16, kTop - 16 and kTop fall in bands 134217726 and 134217727; at 1, kTop
    // - 6 and kTop leave five blank bands between them.
    const Case cases[] = {
        {360, {kTop}}, {360, {kTop - 6, kTop}}, {360, {kTop - 1, kTop}}, {360, {kTop - 1}},
        {300, {kTop}}, {300, {kTop - 6, kTop}}, {600, {kTop}}, {600, {kTop - 6, kTop}}, {600, {kTop - 16, kTop}},
    };
    for (const Case &c : cases) {
        JobRecorder job(MakeJob({.quality = 7, .resolution = c.resolution}));
        const int linesPerBand = job.Session().linesPerBand;
        for (std::int32_t y : c.lines) {
            auto line = KLine(y);
            ASSERT_EQ(job.Produce(line.line), kOutputOk) << y;
        }
        ASSERT_EQ(job.Flush(), kOutputOk);
        // Lines must be listed in ascending order, since a band is left out only when it equals
        // the one just added.
        std::vector<long long> expected;
        for (std::int32_t y : c.lines)
            if (expected.empty() || expected.back() != y / linesPerBand) expected.push_back(y / linesPerBand);
        const BandPositions positions = ReadBandPositions(job.Page(0));
        EXPECT_EQ(positions.blockBands, expected) << "resolution " << c.resolution << ", last line " << c.lines.back();
    }

    // A blank top band after 2^31 - 1 blank ones: nothing to hand out, and the next page is whole.
    JobRecorder job(MakeJob({.quality = 7, .resolution = 360}));
    OwnedLine blank(kTop);
    blank.Plane(0, {0x00, 0x00}, 16);
    ASSERT_EQ(job.Produce(blank.line), kOutputOk);
    ASSERT_EQ(job.Flush(), kOutputOk);
    EXPECT_TRUE(job.Page(0).size() <= 12) << "a page header at most";
    ASSERT_EQ(job.NextPage(), kOutputOk);
    auto line = KLine(2);
    ASSERT_EQ(job.Produce(line.line), kOutputOk);
    ASSERT_EQ(job.Flush(), kOutputOk);
    EXPECT_EQ(ReadBandPositions(job.Page(1)).blockBands, (std::vector<long long>{2}));
}

TEST(Flush, FillsTheBandWithBlankLinesAndHandsItOut) {
    JobRecorder job(Normal());
    for (int y = 0; y < 3; ++y) {
        auto line = KLine(y);
        ASSERT_EQ(job.Produce(line.line), kOutputOk);
    }
    ASSERT_EQ(job.Flush(), kOutputOk);
    const auto blocks = Blocks(job.LastPieces());
    ASSERT_EQ(blocks.size(), 1u);
    // A blank line is encoded as the single byte 0x80, so the five filled lines are the last five
    // bytes of the block.
    const Bytes tail(blocks[0].end() - 5, blocks[0].end());
    EXPECT_EQ(tail, Bytes(5, 0x80)) << "lines 3 to 7 are blank";
    // Low byte of the block's length: three printed lines of 3 bytes and five blank ones of 1 byte
    // make 14, header not counted.
    EXPECT_EQ(blocks[0][3], 3 * 3 + 5);
}

TEST(Flush, BlankLastBandHandsOutNothingAndCountsASkip) {
    JobRecorder job(Normal());
    OwnedLine blank(2);
    blank.Plane(0, {0x00, 0x00}, 16);
    ASSERT_EQ(job.Produce(blank.line), kOutputOk);
    // OutputFlush is called directly so that the list and the pending skip can be looked at before
    // OutputComplete acknowledges them.
    CommandList *list = nullptr;
    ASSERT_EQ(OutputFlush(&job.Handle(), &list), kOutputOk);
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(job.Session().pendingSkip, 1);
    EXPECT_EQ(OutputComplete(&job.Handle(), 0), kOutputOk);
}

TEST(Flush, ReleasesThePageBuffersAndTheNextPageIsSetUpAfresh) {
    // Counted before the recorder exists and compared after the inner block has destroyed it, so a
    // buffer leaked by any of the three pages shows up.
    const long live = platform::LiveAllocations();
    {
        // Quality 0 with media 0 splits Y, M and C into light planes, seven in all, so the light
        // line buffers are in use and their release is tested too.
        JobRecorder job(MakeJob({.quality = 0, .media = 0, .resolution = 300}));
        auto line = KLine(0);
        const long perPage = platform::LiveAllocations();
        for (int page = 0; page < 3; ++page) {
            if (page) {
                ASSERT_EQ(job.NextPage(), kOutputOk);
            }
            ASSERT_EQ(job.Produce(line.line), kOutputOk);
            ASSERT_EQ(job.Flush(), kOutputOk);
            EXPECT_EQ(job.Session().planes[0].band.start, nullptr);
            EXPECT_EQ(job.Session().lightLines[2].start, nullptr);
            // Without a set-up, no page can be produced or ended.
            auto more = KLine(5);
            EXPECT_EQ(job.Produce(more.line), kBadParameters);
            EXPECT_EQ(job.Flush(), kBadParameters);
            EXPECT_LT(platform::LiveAllocations(), perPage) << "page " << page;
        }
    }
    EXPECT_EQ(platform::LiveAllocations(), live);
}

TEST(Flush, InContinuousModeEndsTheJobWithAnEmptyList) {
    JobRecorder job(Continuous());
    auto line = KLine(0);
    ASSERT_EQ(job.Produce(line.line), kOutputOk);
    CommandList *list = nullptr;
    ASSERT_EQ(OutputFlush(&job.Handle(), &list), kOutputOk);
    EXPECT_EQ(list->count, 0);
    // The flush itself keeps the buffers in continuous mode; they are gone only after
    // OutputComplete, so the order of the two calls matters here.
    EXPECT_NE(job.Session().planes[0].band.start, nullptr);
    ASSERT_EQ(OutputComplete(&job.Handle(), 0), kOutputOk);
    EXPECT_EQ(job.Session().planes[0].band.start, nullptr);
    EXPECT_EQ(job.Session().carry[0].start, nullptr);
}

TEST(FormFeed, RefusedOutsideContinuousMode) {
    JobRecorder job(Normal());
    auto line = KLine(0);
    ASSERT_EQ(job.Produce(line.line), kOutputOk);
    CommandList *list = nullptr;
    EXPECT_EQ(OutputFormFeed(&job.Handle(), &list, 100), kBadParameters);
    EXPECT_EQ(list, nullptr);
    // A refused call must leave the session as Produce left it, so the job can still go on.
    EXPECT_EQ(job.Session().lastOperation, LastOperation::kSameBand);
}

TEST(FormFeed, HandsOutTheLastBandOnlyWhenItBeginsBeforeTheFeedLength) {
    struct Case {
        std::int32_t lastLine, length;
        std::size_t blocks;
    };
    // 8 lines per band: length 100 ends in band 12 (lines 96 to 99), which is never handed out.
    const Case cases[] = {{90, 100, 1}, {97, 100, 0}, {5, 0, 0}, {5, -20, 0}, {5, 8, 1}, {5, 7, 0}};
    for (const Case &c : cases) {
        JobRecorder job(Continuous());
        auto line = KLine(c.lastLine);
        ASSERT_EQ(job.Produce(line.line), kOutputOk);
        ASSERT_EQ(job.FormFeed(c.length), kOutputOk);
        const auto &pieces = job.LastPieces();
        ASSERT_FALSE(pieces.empty());
        // The feed puts out its page header even when no block follows.
        EXPECT_EQ(pieces[0], PageHeader8()) << "last line " << c.lastLine << " length " << c.length;
        EXPECT_EQ(Blocks(pieces).size(), c.blocks) << "last line " << c.lastLine << " length " << c.length;
    }
}

// A form feed near the top line number hands out the last band when it begins before the feed's
// end, and the page after it starts from the top again.
TEST(FormFeed, NearTheHighestLineNumberKeepsTheBandArithmeticExact) {
    constexpr std::int32_t kTop = 2147483647;
    struct Case {
        std::int32_t lastLine, length;
        std::vector<long long> blockBands;
    };
    // 8 lines a band in continuous mode: the top line lies in band 268435455, which ends at kTop.
    const Case cases[] = {
        {kTop - 8, kTop, {268435454}}, {kTop, kTop, {}}, {kTop - 1, kTop, {}}, {kTop - 16, kTop - 7, {268435453}},
    };
    // A length of kTop reaches only to band 268435455, so kTop - 8, in band 268435454, goes out
    // and both kTop - 1 and kTop do not. The length kTop - 7 is an exact multiple of 8 and gives
    // the same limit.
    for (const Case &c : cases) {
        JobRecorder job(Continuous());
        auto line = KLine(c.lastLine);
        ASSERT_EQ(job.Produce(line.line), kOutputOk);
        ASSERT_EQ(job.FormFeed(c.length), kOutputOk);
        EXPECT_EQ(ReadBandPositions(job.Page(0)).blockBands, c.blockBands) << "last line " << c.lastLine;
        ASSERT_EQ(job.NextPage(), kOutputOk);
        auto first = KLine(3);
        ASSERT_EQ(job.Produce(first.line), kOutputOk);
        ASSERT_EQ(job.FormFeed(64), kOutputOk);
        EXPECT_EQ(ReadBandPositions(job.Page(1)).blockBands, (std::vector<long long>{0})) << "last line " << c.lastLine;
    }
}

TEST(FormFeed, BandLeftBehindByAShortFeedIsDroppedAtTheNextPage) {
    JobRecorder job(Continuous());
    for (int y : {3, 4}) {
        auto line = KLine(y);
        ASSERT_EQ(job.Produce(line.line), kOutputOk);
    }
    ASSERT_EQ(job.FormFeed(4), kOutputOk);  // ends before band 0 is complete: nothing handed out
    ASSERT_EQ(job.NextPage(), kOutputOk);
    // These lines differ from 3 and 4 of the page before, so anything left of the old band would
    // show at its own place in the decoded block.
    for (int y : {0, 1}) {
        auto line = KLine(y);
        ASSERT_EQ(job.Produce(line.line), kOutputOk);
    }
    ASSERT_EQ(job.FormFeed(8), kOutputOk);
    const auto blocks = Blocks(job.LastPieces());
    ASSERT_EQ(blocks.size(), 1u);
    std::vector<std::vector<std::uint8_t>> lines;
    stream::ReadError error;
    ASSERT_TRUE(stream::DecodeRasterLines(std::span(blocks[0]).subspan(5), 5, lines, error)) << error.message;
    ASSERT_EQ(lines.size(), 8u) << "a block holds exactly one band";
    EXPECT_FALSE(lines[0].empty());
    EXPECT_FALSE(lines[1].empty());
    EXPECT_TRUE(lines[3].empty()) << "the lines of the page before are gone";
}

TEST(FormFeed, ContinuousPagesShareOneHeaderFromProduceAndGetTheirOwnFromTheFeed) {
    JobRecorder job(Continuous());
    // Kept outside the loop because the plane selection is sent on page 0 only; reading the later
    // pages depends on what the context remembers of it.
    stream::StreamContext context;
    for (int page = 0; page < 3; ++page) {
        if (page) {
            ASSERT_EQ(job.NextPage(), kOutputOk);
        }
        auto line = KLine(10);
        ASSERT_EQ(job.Produce(line.line), kOutputOk);
        ASSERT_EQ(job.FormFeed(64), kOutputOk);
        std::vector<stream::Command> commands;
        stream::ReadError error;
        ASSERT_TRUE(stream::ReadCommands(job.Page(page), commands, error)) << error.message;
        int headers = 0, selections = 0;
        for (const auto &command : commands) {
            headers += command.letter == 'I';
            selections += command.letter == 'L';
        }
        // Page 0 has one header from Produce and one from the form feed; later pages have just the
        // feed's.
        EXPECT_EQ(headers, page == 0 ? 2 : 1) << "page " << page;
        EXPECT_EQ(selections, page == 0 ? 1 : 0) << "the selection stays current across pages";
        stream::PageImage image;
        ASSERT_TRUE(stream::ReadPage(commands, job.Page(page), image, error, context)) << error.message;
        EXPECT_EQ(image.Line(0, 10), (Bytes{0xF0}));
    }
}

TEST(Complete, AfterANewBandTheCarryBecomesTheBand) {
    JobRecorder job(Normal());
    auto first = KLine(2);
    ASSERT_EQ(job.Produce(first.line), kOutputOk);
    auto second = KLine(9);
    CommandList *list = nullptr;
    ASSERT_EQ(OutputProduce(&job.Handle(), &second.line, &list), kOutputOk);
    // Copied out now because OutputComplete changes the carry buffer.
    const Bytes carried(job.Session().carry[0].start, job.Session().carry[0].cursor);
    ASSERT_EQ(OutputComplete(&job.Handle(), 0), kOutputOk);
    const BufferNode &carry = job.Session().carry[0];
    // The emptied carry is not zero bytes long: it holds a block header with length 0, ready for
    // the next lines.
    EXPECT_EQ(Bytes(carry.start, carry.cursor), (Bytes{0x1B, 0x28, 0x46, 0x00, 0x00}));
    const BufferNode &band = job.Session().planes[0].band;
    EXPECT_EQ(Bytes(band.start, band.cursor), carried);
    EXPECT_EQ(job.Session().planes[0].committed.bandIndex, 1);

    // A second acknowledgement has nothing to do: the band keeps the lines moved into it.
    EXPECT_EQ(OutputComplete(&job.Handle(), 0), kOutputOk);
    EXPECT_EQ(Bytes(band.start, band.cursor), carried);
}

// No Produce, Flush or FormFeed has come before, so there is no list to acknowledge, and the call
// must neither queue a command nor move the committed state.
TEST(Complete, RightAfterSetUpDoesNothing) {
    JobRecorder job(Normal());
    EXPECT_EQ(OutputComplete(&job.Handle(), 0), kOutputOk);
    EXPECT_EQ(job.Session().smallCommands.next, nullptr);
    EXPECT_EQ(job.Session().planes[0].committed.lastPlaceHeld, -1);
}

}  // namespace
