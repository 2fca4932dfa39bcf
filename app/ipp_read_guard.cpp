// A bound on the nesting of IPP collections a request may hold. libcups reads a collection inside
// a collection by recursing, one stack frame set per level, so a request of some thousands of
// nested begCollection attributes (a few bytes each) overruns a client thread's stack. The
// application defines ippRead itself, which PAPPL calls in place of libcups's: it reads through
// ippReadIO as libcups does, with a reader that follows the encoding byte by byte and fails the
// read before the nesting passes kMaxCollectionDepth, so the recursion never gets deep.
#include <cups/cups.h>
#include <cups/ipp.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace {

// Deeper than any attribute IPP defines (media-col's media-size is two levels) by far.
constexpr int kMaxCollectionDepth = 32;

constexpr std::uint32_t kTagEnd = 0x03, kTagGroupLimit = 0x10, kTagExtension = 0x7f, kTagBeginCollection = 0x34,
                        kTagEndCollection = 0x37;

// Where the reader is in the message: the 8-byte header, then attributes of tag, optional 4-byte
// extended tag, 2-byte name length, name, 2-byte value length, value, until the end tag.
struct Encoding {
    enum Step { kHeader, kTag, kExtendedTag, kNameLength, kName, kValueLength, kValue, kData, kTooDeep } step = kHeader;
    std::uint32_t count = 0;  // bytes still to come in this step (header, extended tag, name, value)
    std::uint32_t number = 0;  // the number being assembled (extended tag, a length)
    std::uint32_t tag = 0;
    int depth = 0;

    // A tag decides what follows it: nothing for the end and group tags, a name and value for
    // a value tag; collections are counted as they open and close.
    void TagRead() {
        if (tag == kTagEnd) step = kData;
        else if (tag < kTagGroupLimit) step = kTag;
        else {
            if (tag == kTagBeginCollection && ++depth > kMaxCollectionDepth) {
                step = kTooDeep;
                return;
            }
            if (tag == kTagEndCollection && depth > 0) --depth;
            step = kNameLength, count = 2, number = 0;
        }
    }

    void Consume(std::uint8_t byte) {
        switch (step) {
        case kHeader:
            if (--count == 0) step = kTag;
            break;
        case kTag:
            tag = byte;
            if (tag == kTagExtension) step = kExtendedTag, count = 4, number = 0;
            else TagRead();
            break;
        case kExtendedTag:
            number = number << 8 | byte;
            if (--count == 0) tag = number, TagRead();
            break;
        case kNameLength:
        case kValueLength:
            number = number << 8 | byte;
            if (--count == 0) {
                const bool name = step == kNameLength;
                count = number;
                step = count ? (name ? kName : kValue) : (name ? kValueLength : kTag);
                if (name && !count) count = 2, number = 0;
            }
            break;
        case kName:
            if (--count == 0) step = kValueLength, count = 2, number = 0;
            break;
        case kValue:
            if (--count == 0) step = kTag;
            break;
        case kData:
        case kTooDeep:
            break;
        }
    }
};

struct Source {
    http_t *http;
    Encoding *encoding;
};

// libcups's own reader over an HTTP connection (ipp_read_http), through the public calls, with
// every byte it hands over passed through the encoding.
ssize_t ReadGuarded(void *context, ipp_uchar_t *buffer, size_t length) {
    auto *source = static_cast<Source *>(context);
    http_t *http = source->http;
    ssize_t total = 0, bytes = 0;
    while (static_cast<size_t>(total) < length) {
        if (httpGetState(http) == HTTP_STATE_WAITING) break;
        if (httpGetReady(http) == 0 && !httpGetBlocking(http) && !httpWait(http, 10000)) {
            bytes = -1;
            break;
        }
        bytes = httpRead2(http, reinterpret_cast<char *>(buffer) + total, length - static_cast<size_t>(total));
        if (bytes < 0) {
            if (errno != EAGAIN && errno != EINTR) break;
            bytes = 0;
        } else if (bytes == 0) {
            break;
        }
        for (ssize_t i = 0; i < bytes; ++i) source->encoding->Consume(buffer[total + i]);
        if (source->encoding->step == Encoding::kTooDeep) return -1;
        total += bytes;
    }
    return total == 0 && bytes < 0 ? -1 : total;
}

// A message read in several calls (a non-blocking connection) keeps its place between them.
thread_local ipp_t *tMessage = nullptr;
thread_local Encoding tEncoding;

}  // namespace

extern "C" ipp_state_t ippRead(http_t *http, ipp_t *ipp) {
    if (!http || !ipp) return IPP_STATE_ERROR;
    if (ipp != tMessage || ippGetState(ipp) == IPP_STATE_IDLE) {
        tMessage = ipp;
        tEncoding = Encoding{};
        tEncoding.count = 8;
    }
    Source source{http, &tEncoding};
    const ipp_state_t state = ippReadIO(&source, ReadGuarded, httpGetBlocking(http), nullptr, ipp);
    if (tEncoding.step == Encoding::kTooDeep) {
        ippSetState(ipp, IPP_STATE_ERROR);
        return IPP_STATE_ERROR;
    }
    return state;
}
