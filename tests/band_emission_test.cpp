// OutputProduce: lines gathered into bands, bands handed out with their raster skips and plane
// selections, and the refusals that keep a session intact.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "block.h"
#include "fault_injection.h"
#include "job_recorder.h"
#include "page_reader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::JobRecorder;
using testing_support::MakeJob;
using testing_support::OwnedLine;

// Each command here is 0x1B 0x28, a letter, a two-byte payload length with the low byte first,
// then the payload. The order of the letters in a selection is also the order in which the plane
// blocks follow it.
const Bytes kSelectK = {0x1B, 0x28, 0x4C, 0x01, 0x00, 'K'};
const Bytes kSelectKYMC = {0x1B, 0x28, 0x4C, 0x04, 0x00, 'K', 'Y', 'M', 'C'};
const Bytes kSelectKYMCymc = {0x1B, 0x28, 0x4C, 0x07, 0x00, 'K', 'Y', 'M', 'C', 'y', 'm', 'c'};
// A plane without ink in a band that is sent becomes this header with length 0, not a block of
// blank line codes.
const Bytes kEmptyBlock = {0x1B, 0x28, 0x46, 0x00, 0x00};

// Two commands, expected together as one piece; only the last byte depends on the job.
Bytes PageHeader(std::uint8_t linesPerBand) { return {0x1B, 0x28, 0x49, 0x01, 0x00, 0x01, 0x1B, 0x28, 0x4A, 0x01, 0x00, linesPerBand}; }
// The count has its high byte first, the reverse of the length before it: Skip(300) ends in 0x01
// 0x2C.
Bytes Skip(int count) {
    return {0x1B, 0x28, 0x65, 0x02, 0x00, static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
}

// A four-plane 1-bit job (quality 7) at 8 lines per band unless told otherwise.
JobParameters OneBitJob(std::int16_t resolution = 300) { return MakeJob({.quality = 7, .resolution = resolution}); }

// A line with one inked byte (0xF0) in each listed plane, 16 pixels wide.
OwnedLine InkedLine(std::int32_t lineNumber, const std::vector<int> &planes) {
    // Plane 0 is K; ink in another plane makes the band need a colour selection.
    OwnedLine line(lineNumber);
    for (int p : planes) line.Plane(p, {0xF0, 0x00}, 16);
    return line;
}

// The coded form of InkedLine's plane: a one-byte literal, then the end of the line.
const Bytes kInkedCode = {0x00, 0xF0, 0x80};

// Builds the block expected for one plane of a band. Block({kInkedCode}) gives 1B 28 46 03 00 00
// F0 80: the length 3 counts the line codes and not the five header bytes.
Bytes Block(std::initializer_list<Bytes> lines) {
    Bytes data;
    for (const Bytes &line : lines) data.insert(data.end(), line.begin(), line.end());
    // The size has to be read before the header is inserted, otherwise it would count the header
    // too.
    const Bytes header = {0x1B, 0x28, 0x46, static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(data.size() >> 8)};
    data.insert(data.begin(), header.begin(), header.end());
    return data;
}
// A blank line is the end-of-line mark alone, so it still takes one byte in a block.
const Bytes kBlankCode = {0x80};

// Covers everything written so far, block header included, so a half-filled band can be compared
// with Block directly.
Bytes BandBufferBytes(const BufferNode &node) { return Bytes(node.start, node.cursor); }

TEST(Produce, FirstLineBeyondBandZeroWaitsAsAPendingSkip) {
    JobRecorder job(OneBitJob());
    auto line = InkedLine(42, {0});
    ASSERT_EQ(job.Produce(line.line), kOutputOk);
    ASSERT_EQ(job.LastPieces().size(), 1u);
    EXPECT_EQ(job.LastPieces()[0], PageHeader(8));
    // 42 / 8 = 5 with remainder 2: bands 0 to 4 are empty and wait as a skip, and the line is the
    // third of band 5, behind two blank ones.
    EXPECT_EQ(job.Session().pendingSkip, 5);
    EXPECT_EQ(BandBufferBytes(job.Session().planes[0].band), Block({kBlankCode, kBlankCode, kInkedCode}));
    // A plane without ink gets its blank lines too, which keeps all planes at the same line of the
    // band.
    EXPECT_EQ(BandBufferBytes(job.Session().planes[1].band), Block({kBlankCode, kBlankCode, kBlankCode}));

    // The skip goes out before the band, then the selection.
    auto next = InkedLine(48, {0});
    ASSERT_EQ(job.Produce(next.line), kOutputOk);
    const auto &pieces = job.LastPieces();
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], Skip(5));
    EXPECT_EQ(pieces[1], kSelectK);
    EXPECT_EQ(pieces[2], Block({kBlankCode, kBlankCode, kInkedCode, kBlankCode, kBlankCode, kBlankCode, kBlankCode, kBlankCode}));
}

TEST(Produce, LinesNotGivenBecomeBlankLinesOfTheirBand) {
    JobRecorder job(OneBitJob());
    for (int y : {0, 1, 3}) {
        auto line = InkedLine(y, {0});
        ASSERT_EQ(job.Produce(line.line), kOutputOk);
        EXPECT_TRUE(job.LastPieces().size() == (y == 0 ? 1u : 0u)) << "only the header before the band is done";
    }
    EXPECT_EQ(BandBufferBytes(job.Session().planes[0].band), Block({kInkedCode, kInkedCode, kBlankCode, kInkedCode}));
    auto next = InkedLine(8, {0});
    ASSERT_EQ(job.Produce(next.line), kOutputOk);
    ASSERT_EQ(job.LastPieces().size(), 2u);
    EXPECT_EQ(job.LastPieces()[1], Block({kInkedCode, kInkedCode, kBlankCode, kInkedCode, kBlankCode, kBlankCode,
                                          kBlankCode, kBlankCode}));
}

TEST(Produce, GapBetweenBandsIsSkippedAtOnceAfterTheCompletedBand) {
    JobRecorder job(OneBitJob());
    auto first = InkedLine(16, {0});  // band 2
    ASSERT_EQ(job.Produce(first.line), kOutputOk);
    auto later = InkedLine(72, {0});  // band 9
    ASSERT_EQ(job.Produce(later.line), kOutputOk);
    const auto &pieces = job.LastPieces();
    ASSERT_EQ(pieces.size(), 4u);
    // Bands 0 and 1 were pending since the first call and go out ahead of band 2.
    EXPECT_EQ(pieces[0], Skip(2));
    EXPECT_EQ(pieces[1], kSelectK);
    EXPECT_EQ(pieces[2][2], 0x46);
    // Bands 3 to 8 lie between the two inked bands, 9 - 2 - 1 = 6, and are sent in the same call,
    // so nothing stays pending.
    EXPECT_EQ(pieces[3], Skip(6));
    EXPECT_EQ(job.Session().pendingSkip, 0);
}

TEST(Produce, BlankBandsAccumulateIntoOneSkipBeforeTheNextInkedBand) {
    JobRecorder job(OneBitJob());
    auto inked = InkedLine(0, {0});
    ASSERT_EQ(job.Produce(inked.line), kOutputOk);
    // Bands 1, 2 and 3 are given lines without ink: each only counts as a pending skip.
    for (int band = 1; band <= 3; ++band) {
        OwnedLine blank(band * 8 + 1);
        // The plane is given but holds zeros, so the band counts as blank because of its content
        // and not because a plane is missing.
        blank.Plane(0, {0x00, 0x00}, 16);
        ASSERT_EQ(job.Produce(blank.line), kOutputOk);
        // The call for band 1 still hands out inked band 0 as selection and block; the later calls
        // only close blank bands.
        EXPECT_EQ(job.LastPieces().size(), band == 1 ? 2u : 0u) << "band " << band;
        // A band is counted when the next one starts: after the line of band 3, bands 1 and 2 are
        // pending.
        EXPECT_EQ(job.Session().pendingSkip, band - 1);
    }
    auto again = InkedLine(32, {0});
    ASSERT_EQ(job.Produce(again.line), kOutputOk);
    EXPECT_TRUE(job.LastPieces().empty()) << "band 3 was blank: counted, not sent";
    EXPECT_EQ(job.Session().pendingSkip, 3);
    ASSERT_EQ(job.Flush(), kOutputOk);
    ASSERT_EQ(job.LastPieces().size(), 2u);
    EXPECT_EQ(job.LastPieces()[0], Skip(3)) << "the skip comes before the block; the K selection is current";
}

TEST(Produce, SelectionSwitchesOnlyWhenTheBandNeedsIt) {
    JobRecorder job(OneBitJob());
    // Bands: K only, colour, colour, K only.
    const std::vector<std::vector<int>> inks = {{0}, {0, 2}, {2}, {0}};
    std::vector<Bytes> selections;
    // Runs one step past the last band, because a band comes out only with the call after it; the
    // extra step is the flush, and its line is never passed on.
    for (std::size_t band = 0; band <= inks.size(); ++band) {
        auto line = band < inks.size() ? InkedLine(static_cast<int>(band) * 8, inks[band]) : OwnedLine(0);
        const std::uint16_t status = band < inks.size() ? job.Produce(line.line) : job.Flush();
        ASSERT_EQ(status, kOutputOk);
        for (const Bytes &piece : job.LastPieces())
            if (piece.size() > 2 && piece[2] == 0x4C) selections.push_back(piece);
        // The call for band 2 hands out band 1: the selection, then K, Y, M and C. Only K and M
        // have ink, so pieces 2 and 4 are the empty ones.
        if (band == 2) {
            // The colour band after band 1 holds one block per plane, blank planes as empty blocks.
            const auto &pieces = job.LastPieces();
            ASSERT_EQ(pieces.size(), 5u);
            EXPECT_EQ(pieces[2], kEmptyBlock);
            EXPECT_EQ(pieces[4], kEmptyBlock);
        }
    }
    // Band 2 has ink in M alone but reuses the current four-plane selection, so four bands need
    // three selections.
    EXPECT_EQ(selections, (std::vector<Bytes>{kSelectK, kSelectKYMC, kSelectK}));
}

TEST(Produce, SevenPlaneBandsSelectAllSevenPlanes) {
    JobRecorder job(MakeJob({.quality = 0, .media = 0, .resolution = 300}));
    OwnedLine line(0);
    line.Plane(2, {0x10}, 2);  // M: one pixel of value 1, split into a light pixel only
    ASSERT_EQ(job.Produce(line.line), kOutputOk);
    ASSERT_EQ(job.Flush(), kOutputOk);
    const auto &pieces = job.LastPieces();
    // One selection and seven blocks, so the block of plane p is piece p + 1: M is piece 3 and m
    // is piece 6.
    ASSERT_EQ(pieces.size(), 8u);
    EXPECT_EQ(pieces[0], kSelectKYMCymc);
    EXPECT_EQ(pieces[3], kEmptyBlock) << "the dark line of M has no ink";
    EXPECT_NE(pieces[6], kEmptyBlock) << "the light line of m has";
}

TEST(Produce, OneLinePerBandHandsOutThePreviousLine) {
    // At this resolution a band is one line high, so line y completes the band of line y - 1 and
    // the first call has no band to hand out.
    JobRecorder job(OneBitJob(360));
    for (int y = 0; y < 4; ++y) {
        auto line = InkedLine(y, {0});
        ASSERT_EQ(job.Produce(line.line), kOutputOk);
        if (y == 0) continue;
        const auto &pieces = job.LastPieces();
        ASSERT_FALSE(pieces.empty());
        // Only the last piece is compared, since the first band also brings its selection.
        EXPECT_EQ(pieces.back(), Block({kInkedCode})) << "line " << y - 1;
    }
}

TEST(Produce, SecondCallBeforeCompleteIsRefusedAndTheListStaysIntact) {
    // The output functions are called directly here, so that the first list stays outstanding
    // until the test completes it.
    testing_support::OpenSession session;
    const JobParameters params = OneBitJob();
    ASSERT_EQ(OutputInit(&session.handle, &params), kOutputOk);
    auto first = InkedLine(0, {0});
    CommandList *list = nullptr;
    ASSERT_EQ(OutputProduce(&session.handle, &first.line, &list), kOutputOk);
    ASSERT_EQ(list->count, 1);
    // A copy of the bytes, because the list only points at them and a later write into that memory
    // would otherwise go unseen.
    const Bytes header(list->entries[0].bytes, list->entries[0].bytes + list->entries[0].length);

    auto second = InkedLine(1, {0});
    // A marker address that is never followed; it shows that a refused call does not write the
    // list pointer at all, not even with null.
    CommandList *untouched = reinterpret_cast<CommandList *>(0x1);
    EXPECT_EQ(OutputProduce(&session.handle, &second.line, &untouched), kListOutstanding);
    EXPECT_EQ(OutputFlush(&session.handle, &untouched), kListOutstanding);
    EXPECT_EQ(OutputFormFeed(&session.handle, &untouched, 10), kListOutstanding);
    EXPECT_EQ(untouched, reinterpret_cast<CommandList *>(0x1));
    EXPECT_EQ(list->count, 1);
    EXPECT_EQ(Bytes(list->entries[0].bytes, list->entries[0].bytes + list->entries[0].length), header);
    EXPECT_EQ(second.storage[0], (Bytes{0xF0, 0x00})) << "the refused line was not prepared";
    EXPECT_EQ(OutputComplete(&session.handle, 0), kOutputOk);
}

TEST(Produce, LineAtOrBeforeThePreviousOneIsRefusedWithNothingChanged) {
    JobRecorder job(OneBitJob());
    for (int y : {3, 9}) {
        auto line = InkedLine(y, {0});
        ASSERT_EQ(job.Produce(line.line), kOutputOk);
    }
    const Bytes band = BandBufferBytes(job.Session().planes[0].band);
    const CommittedBand committed = job.Session().planes[0].committed;
    for (int y : {9, 8, 3, -1, INT_MIN}) {
        auto line = InkedLine(y, {0});
        CommandList *list = nullptr;
        EXPECT_EQ(OutputProduce(&job.Handle(), &line.line, &list), kBadParameters) << y;
        EXPECT_EQ(list, nullptr);
        EXPECT_FALSE(job.Session().listOutstanding);
    }
    EXPECT_EQ(BandBufferBytes(job.Session().planes[0].band), band);
    const CommittedBand &after = job.Session().planes[0].committed;
    EXPECT_EQ(after.bandIndex, committed.bandIndex);
    EXPECT_EQ(after.lastLine, committed.lastLine);
    EXPECT_EQ(after.lastPlaceHeld, committed.lastPlaceHeld);
    auto next = InkedLine(10, {0});
    EXPECT_EQ(job.Produce(next.line), kOutputOk);
}

TEST(Produce, FirstLineOfAPageMayBeLineZero) {
    auto line = InkedLine(0, {0});
    JobRecorder job(OneBitJob());
    EXPECT_EQ(job.Produce(line.line), kOutputOk);
}

TEST(Produce, LineTheBlockLengthCannotDescribeIsRefusedWithNothingChanged) {
    // Sixteen 1-bit lines of 32760 pixels without a run compress to about 4100 bytes each: the
    // sixteenth would take the block past its 16-bit length.
    JobRecorder job(OneBitJob(600));
    // A fixed seed gives the same bytes in every run, which keeps the refused line number stable.
    std::uint32_t seed = 7;
    auto incompressible = [&] {
        // 4095 bytes are 32760 one-bit pixels.
        Bytes bytes(4095);
        for (auto &byte : bytes) {
            seed = seed * 1103515245u + 12345u;
            byte = static_cast<std::uint8_t>(seed >> 16);
        }
        // Makes each byte differ from the one before it, so no run is left to compress. Going left
        // to right matters: each byte is compared with a neighbour that already has its final
        // value.
        for (std::size_t i = 1; i < bytes.size(); ++i)
            if (bytes[i] == bytes[i - 1]) bytes[i] ^= 0x01;
        return bytes;
    };
    int refused = -1;
    for (int y = 0; y < 16 && refused < 0; ++y) {
        OwnedLine line(y);
        line.Plane(0, incompressible(), 32760);
        const std::uint16_t status = job.Produce(line.line);
        if (status == kBadParameters) {
            refused = y;
        } else {
            ASSERT_EQ(status, kOutputOk);
        }
    }
    // Fifteen lines of about 4100 bytes make some 61500; a sixteenth would bring about 65600, more
    // than the 65535 a 16-bit length can hold.
    ASSERT_EQ(refused, 15);
    const std::uint32_t length = BlockLength(job.Session().planes[0].band.start);
    // The length in the header still matches the bytes in the buffer, so the refused line left
    // neither partial data nor a changed length.
    EXPECT_EQ(length + kBlockHeaderSize, BytesInUse(job.Session().planes[0].band));
    EXPECT_LE(length + 1, kMaxBlockDataLength) << "room is kept for the blank line that completes the band";

    // The band still completes well formed, and every block decodes to 16 lines.
    ASSERT_EQ(job.Flush(), kOutputOk);
    std::vector<stream::Command> commands;
    stream::ReadError error;
    ASSERT_TRUE(stream::ReadCommands(job.Page(0), commands, error)) << error.message;
    stream::PageImage page;
    ASSERT_TRUE(stream::ReadPage(commands, job.Page(0), page, error)) << error.message << " at " << error.offset;
    EXPECT_EQ(page.bandsSent, 1);
    EXPECT_TRUE(page.Line(0, 15).empty());
    EXPECT_EQ(page.Line(0, 14).size(), 4095u);
}

TEST(Produce, SkipOfTwoBillionBandsFitsTheListAndCountsExactly) {
    JobRecorder job(OneBitJob(360));
    auto first = InkedLine(0, {0});
    ASSERT_EQ(job.Produce(first.line), kOutputOk);
    // With one line per band this is also the band number, the largest a 32-bit line number can
    // reach.
    auto last = InkedLine(INT32_MAX, {0});
    ASSERT_EQ(job.Produce(last.line), kOutputOk);
    // Band 0 goes out, then a skip of every band up to INT32_MAX.
    const auto &pieces = job.LastPieces();
    // Two pieces for band 0, its selection and its block, and at most eight for the skip, whose
    // commands are packed many to a piece.
    ASSERT_LE(pieces.size(), 2u + 8u);
    long long skipped = 0;
    for (std::size_t i = 2; i < pieces.size(); ++i) {
        // A piece holds whole 7-byte commands, at most 65535 / 7 = 9362 of them, so no command is
        // split between two pieces.
        ASSERT_EQ(pieces[i].size() % 7, 0u);
        ASSERT_LE(pieces[i].size(), 0xFFFFu);
        for (std::size_t at = 0; at < pieces[i].size(); at += 7) {
            const Bytes command(pieces[i].begin() + static_cast<long>(at), pieces[i].begin() + static_cast<long>(at) + 7);
            const int count = command[5] << 8 | command[6];
            // Building the command again from its own count checks the five bytes in front of the
            // count as well.
            ASSERT_EQ(command, Skip(count));
            ASSERT_GE(count, 1);
            skipped += count;
        }
    }
    // Bands 1 to INT32_MAX - 1 are skipped; band 0 was sent and the last band has just been
    // started.
    EXPECT_EQ(skipped, INT32_MAX - 1LL);
}

TEST(Produce, FailedNodeAllocationRefusesTheLineWithNothingChanged) {
    JobRecorder job(OneBitJob());
    auto first = InkedLine(0, {0});
    ASSERT_EQ(job.Produce(first.line), kOutputOk);
    const Bytes band = BandBufferBytes(job.Session().planes[0].band);
    auto next = InkedLine(100, {0});  // needs a selection and skip nodes besides the head
    platform::FailAllocationAfter(1);
    CommandList *list = nullptr;
    EXPECT_EQ(OutputProduce(&job.Handle(), &next.line, &list), kTableOrBufferFailed);
    platform::FailAllocationAfter(0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(BandBufferBytes(job.Session().planes[0].band), band);
    EXPECT_FALSE(job.Session().listOutstanding);
    EXPECT_EQ(job.Produce(next.line), kOutputOk);
    EXPECT_EQ(job.LastPieces().size(), 3u);
}

TEST(Produce, RefusedWithoutASetUpPage) {
    testing_support::OpenSession session;
    auto line = InkedLine(0, {0});
    CommandList *list = nullptr;
    EXPECT_EQ(OutputProduce(&session.handle, &line.line, &list), kBadParameters) << "never initialised";
    EXPECT_EQ(OutputFlush(&session.handle, &list), kBadParameters);
    // Completing with nothing outstanding is accepted, even on a session that was never set up.
    EXPECT_EQ(OutputComplete(&session.handle, 0), kOutputOk);

    // A null handle and a null pointer to a handle are separate cases, and both are refused.
    OutputHandle empty = nullptr;
    EXPECT_EQ(OutputProduce(&empty, &line.line, &list), kBadParameters);
    EXPECT_EQ(OutputProduce(nullptr, &line.line, &list), kBadParameters);
    EXPECT_EQ(OutputComplete(nullptr, 0), kBadParameters);
    EXPECT_EQ(OutputFormFeed(&empty, &list, 0), kBadParameters);
    EXPECT_EQ(list, nullptr);
}

}  // namespace
