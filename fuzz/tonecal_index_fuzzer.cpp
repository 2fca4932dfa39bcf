// Arbitrary bytes as an index file, through the reader of `tonecal index` and through the
// calibration library's own reading of the same text: the listing must show the lines the library
// takes, each a record or malformed as the library finds it, with the fields the library reads, so
// that what a person is shown is what the next calibration will do.
#include <cstdint>
#include <span>
#include <string>

#include "expect.h"
#include "index_file.h"
#include "index_reader.h"
#include "names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::span<const std::uint8_t> text(data, size);
    const tools::IndexText shown = tools::ReadIndexText(text);
    const IndexLines taken = SplitIndexLines(text);

    Expect(shown.lines.size() == taken.count);
    Expect(!shown.linesIgnored || taken.count == kMaxIndexRecords);
    bool malformed = false;
    for (std::size_t i = 0; i < taken.count; ++i) {
        const tools::IndexLine &line = shown.lines[i];
        Expect(line.lineNumber == i + 1);
        Expect(line.text == taken.lines[i]);
        IndexRecord record{};
        const bool parsed = ParseIndexLine(taken.lines[i], record);
        Expect(parsed == line.problem.empty());
        malformed = malformed || !parsed;
        if (!parsed) continue;
        Expect(line.deviceNumber == record.deviceNumber);
        Expect(line.key1 == record.key1 && line.key2 == record.key2 && line.key3 == record.key3);
        Expect(line.name == NameInField(record.name));
    }
    Expect(shown.usable == (!text.empty() && !malformed));
    return 0;
}
