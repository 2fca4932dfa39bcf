// CUPS's ipptool test files read as a list of tests, and a run of them judged: which tests a file
// holds (its INCLUDEs followed), which of them the printer's own attributes let run, and what
// ipptool's -t output says of each, so that a run that stops early or skips a test it should run fails.
#pragma once

#include <cups/cups.h>
#include <regex.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace app_test {

namespace fs = std::filesystem;

inline constexpr const char *kIpptoolFolder = "/usr/share/cups/ipptool";

// An EXPECT that sets a variable when the response matches it (DEFINE-MATCH or DEFINE-VALUE).
struct SuiteDefinition {
    std::string attribute, value, name;  // value: WITH-VALUE's, empty when the attribute alone counts
};

struct SuiteTest {
    std::string file;  // the test file's name
    std::string name, operation;
    std::string documentFormat;  // the request's document-format, as written ($filetype: ipptool's -f)
    std::vector<std::string> ifDefined, ifNotDefined;  // SKIP-IF-DEFINED, SKIP-IF-NOT-DEFINED
    bool afterError = false;                           // SKIP-PREVIOUS-ERROR yes
    std::vector<SuiteDefinition> definitions;
    std::vector<std::string> files;  // the documents it names (FILE), variables left out
};

struct SuiteToken {
    std::string text;
    bool quoted = false;
};

// Words and quoted strings of ipptool's language; # starts a comment outside quotes.
inline std::vector<SuiteToken> SuiteTokens(const std::string &text) {
    std::vector<SuiteToken> tokens;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '#') {
            i = text.find('\n', i);
            if (i == std::string::npos) break;
        } else if (c == '"') {
            SuiteToken token{"", true};
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                token.text += text[i];
            }
            ++i;
            tokens.push_back(token);
        } else {
            SuiteToken token;
            while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) token.text += text[i++];
            tokens.push_back(token);
        }
    }
    return tokens;
}

// The tests of a file in the order ipptool runs them, included files in their place. ipptool looks
// for an included file beside the including one, then in its own folder.
inline void ReadSuite(const fs::path &path, std::vector<SuiteTest> &tests) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::vector<SuiteToken> tokens = SuiteTokens(text.str());
    int depth = 0;
    SuiteTest test;
    bool expect = false;  // within an EXPECT
    std::string expectAttribute, expectValue;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const SuiteToken &token = tokens[i];
        const std::string next = i + 1 < tokens.size() ? tokens[i + 1].text : "";
        if (!token.quoted && token.text == "{") {
            if (depth++ == 0) {
                test = SuiteTest{};
                test.file = path.filename().string();
            }
        } else if (!token.quoted && token.text == "}") {
            if (--depth == 0) tests.push_back(test);
            expect = false;
        } else if (depth == 0 && token.text == "INCLUDE") {
            const fs::path beside = path.parent_path() / next;
            ReadSuite(fs::exists(beside) ? beside : fs::path(kIpptoolFolder) / next, tests);
        } else if (depth != 1 || token.quoted) {
        } else if (token.text == "NAME") {
            test.name = next;
        } else if (token.text == "OPERATION") {
            test.operation = next;
        } else if (token.text == "ATTR" && next == "mimeMediaType" && i + 3 < tokens.size() && tokens[i + 2].text == "document-format") {
            test.documentFormat = tokens[i + 3].text;
            expect = false;
        } else if (token.text == "SKIP-IF-DEFINED") {
            test.ifDefined.push_back(next);
        } else if (token.text == "SKIP-IF-NOT-DEFINED") {
            test.ifNotDefined.push_back(next);
        } else if (token.text == "SKIP-PREVIOUS-ERROR") {
            test.afterError = next == "yes";
        } else if (token.text == "FILE") {
            if (next.find('$') == std::string::npos) test.files.push_back(next);
        } else if (token.text == "EXPECT") {
            // ?name: the attribute may be missing; !name: it must be.
            expectAttribute = next.substr(next.find_first_not_of("?!"));
            expectValue.clear();
            expect = true;
        } else if (expect && token.text == "WITH-VALUE") {
            expectValue = next;
        } else if (expect && (token.text == "DEFINE-MATCH" || token.text == "DEFINE-VALUE")) {
            test.definitions.push_back({expectAttribute, expectValue, next});
        } else if (token.text == "STATUS" || token.text == "ATTR" || token.text == "GROUP" || token.text == "DISPLAY") {
            expect = false;
        }
    }
}

// A printer's attributes as ipptool -v prints them: "name (type) = value,value,...".
using IppAttributes = std::map<std::string, std::vector<std::string>>;

inline IppAttributes ReadAttributes(const std::string &output) {
    IppAttributes attributes;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t open = line.find(" ("), equals = line.find(") = ");
        if (line.rfind("        ", 0) != 0 || open == std::string::npos || equals == std::string::npos || open > equals) continue;
        const std::string name = line.substr(8, open - 8);
        if (name.find(' ') != std::string::npos) continue;
        std::vector<std::string> &values = attributes[name];
        std::istringstream list(line.substr(equals + 4));
        for (std::string value; std::getline(list, value, ',');) values.push_back(value);
    }
    return attributes;
}

// Whether a value of the attribute matches WITH-VALUE's: a /regular expression/ (where a test
// file writes $$ for $), >N, a list of numbers (enums compare by name, as ipptool prints them) or a
// word.
inline bool MatchesValue(const std::string &attribute, const std::vector<std::string> &values, const std::string &want) {
    if (want.empty()) return true;
    if (want.size() > 1 && want.front() == '/' && want.back() == '/') {
        std::string pattern = want.substr(1, want.size() - 2);
        for (std::size_t at = pattern.find("$$"); at != std::string::npos; at = pattern.find("$$", at + 1)) pattern.erase(at, 1);
        regex_t regex;
        if (regcomp(&regex, pattern.c_str(), REG_EXTENDED | REG_NOSUB) != 0) return false;
        bool found = false;
        for (const std::string &value : values) found = found || regexec(&regex, value.c_str(), 0, nullptr, 0) == 0;
        regfree(&regex);
        return found;
    }
    if (want[0] == '>') {
        const long least = std::strtol(want.c_str() + 1, nullptr, 10);
        for (const std::string &value : values) {
            const std::size_t dash = value.find('-', 1);  // a range's upper end
            if (std::strtol(value.c_str() + (dash == std::string::npos ? 0 : dash + 1), nullptr, 10) > least) return true;
        }
        return false;
    }
    std::istringstream list(want);
    for (std::string one; std::getline(list, one, ',');) {
        const bool number = !one.empty() && std::isdigit(static_cast<unsigned char>(one[0]));
        const std::string name = number ? ippEnumString(attribute.c_str(), static_cast<int>(std::strtol(one.c_str(), nullptr, 0))) : one;
        for (const std::string &value : values)
            if (value == one || value == name) return true;
    }
    return false;
}

// What a run should do with each test.
enum class Planned { kRun, kSkip, kEither };

// The plan of a run from the printer's attributes: the variables that the suite's
// Get-Printer-Attributes tests define from them (as the printer answers for each test's
// document-format) decide which tests are skipped. A variable that a
// test defines from another operation's answer (a job's state when Print-Job answers) is known
// only during the run: a test skipped on it may run or not. ipptool itself defines job-id once a
// job is made; nothing is given with -d.
inline std::vector<Planned> PlanSuite(const std::vector<SuiteTest> &tests, const std::map<std::string, IppAttributes> &byFormat) {
    std::set<std::string> defined, runtime;
    for (const SuiteTest &test : tests)
        for (const SuiteDefinition &definition : test.definitions) {
            if (test.operation != "Get-Printer-Attributes") {
                runtime.insert(definition.name);
                continue;
            }
            const IppAttributes &printer = byFormat.at(test.documentFormat);
            const auto found = printer.find(definition.attribute);
            if (found != printer.end() && MatchesValue(definition.attribute, found->second, definition.value))
                defined.insert(definition.name);
        }
    std::vector<Planned> plan;
    for (const SuiteTest &test : tests) {
        Planned planned = Planned::kRun;
        const auto skips = [&](const std::string &name, bool ifDefined) {
            if (runtime.count(name)) {
                if (planned == Planned::kRun) planned = Planned::kEither;
            } else if (defined.count(name) == (ifDefined ? 1u : 0u)) {
                planned = Planned::kSkip;
            }
        };
        for (const std::string &name : test.ifDefined) skips(name, true);
        for (const std::string &name : test.ifNotDefined) skips(name, false);
        if (test.afterError && !plan.empty() && plan.back() != Planned::kRun && planned == Planned::kRun) planned = Planned::kEither;
        plan.push_back(planned);
        if (planned == Planned::kRun && (test.operation == "Print-Job" || test.operation == "Create-Job")) defined.insert("job-id");
    }
    return plan;
}

// One test's line of ipptool -t output, with the EXPECTED lines of a failure.
struct SuiteResult {
    std::string name, verdict;  // verdict: PASS, FAIL or SKIP
    std::vector<std::string> expected;
};

inline std::vector<SuiteResult> ReadResults(const std::string &output) {
    std::vector<SuiteResult> results;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const std::string end = line.size() >= 6 ? line.substr(line.size() - 6) : "";
        if (line.rfind("    ", 0) == 0 && line[4] != ' ' && (end == "[PASS]" || end == "[FAIL]" || end == "[SKIP]")) {
            std::string name = line.substr(4, line.size() - 10);
            name.erase(name.find_last_not_of(' ') + 1);
            results.push_back(SuiteResult{name, end.substr(1, 4), {}});
        } else if (line.rfind("        EXPECTED: ", 0) == 0 && !results.empty()) {
            results.back().expected.push_back(line.substr(18));
        }
    }
    return results;
}

// A failure the printer cannot help: the test, and exactly the expectations that fail.
struct KnownFailure {
    const char *file, *name;
    std::vector<std::string> expected;
};

struct SuiteVerdict {
    int passed = 0, required = 0;  // tests passed; tests the plan says must run, less known failures
    std::string problems;          // every difference from the plan, empty when there is none
};

// A run against its plan: a result for every test of the suite, in order; every test planned to
// run passes (or fails exactly as a known failure does), every test planned to be skipped is.
inline SuiteVerdict JudgeRun(const std::vector<SuiteTest> &tests, const std::vector<Planned> &plan, const std::vector<SuiteResult> &results,
                             const std::vector<KnownFailure> &known) {
    SuiteVerdict verdict;
    std::ostringstream problems;
    for (const Planned planned : plan) verdict.required += planned == Planned::kRun ? 1 : 0;
    if (results.size() != tests.size())
        problems << "ipptool reported " << results.size() << " of the suite's " << tests.size() << " tests\n";
    for (std::size_t i = 0; i < tests.size() && i < results.size(); ++i) {
        const SuiteTest &test = tests[i];
        const SuiteResult &result = results[i];
        const std::string where = test.file + ": " + test.name;
        if (test.name.find('$') == std::string::npos && test.name.rfind(result.name, 0) != 0) {
            problems << where << ": ipptool's test " << i + 1 << " is \"" << result.name << "\"\n";
            break;
        }
        bool excused = false;
        for (const KnownFailure &failure : known)
            excused = excused || (test.file == failure.file && test.name == failure.name && result.expected == failure.expected);
        if (plan[i] == Planned::kRun && excused) --verdict.required;
        if (result.verdict == "PASS") ++verdict.passed;
        if (result.verdict == "FAIL" && !excused) {
            problems << where << ": FAIL";
            for (const std::string &line : result.expected) problems << "; " << line;
            problems << "\n";
        } else if (plan[i] == Planned::kRun && result.verdict == "SKIP") {
            problems << where << ": skipped, though the printer's attributes let it run\n";
        } else if (plan[i] == Planned::kSkip && result.verdict != "SKIP") {
            problems << where << ": ran, though the printer's attributes say it is skipped\n";
        }
    }
    verdict.problems = problems.str();
    return verdict;
}

}  // namespace app_test
