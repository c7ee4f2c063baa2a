/*
 * Table-driven tests for the JSON string escaping and for the splitting of a command line into
 * options and remaining arguments. Each test loops over rows that pair an input with its expected
 * result, and a label identifies the row that fails. The checks are EXPECT macros, so one failing
 * row does not hide the ones after it.
 */
#include "app/run_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run_options.h"

namespace app {
namespace {

// Names reach JSON as the host holds them: valid UTF-8 stays, anything else is escaped, so
// that every report is valid JSON whatever bytes a name has.
TEST(JsonStringTest, EscapesWhatJsonCannotHold) {
  struct Row {
    const char* label;
    std::string text;
    std::string json;
  };
  // The last three rows show that a rejected sequence is escaped byte by byte. For the cut one, E2
  // announces three bytes but only two are left, so E2 is escaped alone; 94 is then tried as a
  // lead byte, fails too, and gets its own escape.
  const Row rows[] = {
      {"plain", "files.bbs", "\"files.bbs\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"control characters", "a\tb\nc\x01\x7F", "\"a\\tb\\nc\\u0001\\u007F\""},
      {"UTF-8 stays", "caf\xC3\xA9 \xE2\x94\x80 \xF0\x9F\x98\x80",
       "\"caf\xC3\xA9 \xE2\x94\x80 \xF0\x9F\x98\x80\""},
      {"a code page 437 byte", "CAF\x82.ZIP", "\"CAF\\u0082.ZIP\""},
      {"a cut sequence", "a\xE2\x94", "\"a\\u00E2\\u0094\""},
      {"an overlong form", "\xC0\xAF", "\"\\u00C0\\u00AF\""},
      {"a surrogate", "\xED\xA0\x80", "\"\\u00ED\\u00A0\\u0080\""},
  };
  for (const Row& row : rows) EXPECT_EQ(JsonString(row.text), row.json) << row.label;
}

TEST(TakeOptionsTest, TakesTheOptionsBeforeTheArguments) {
  struct Row {
    const char* label;
    std::vector<std::string> args;
    bool quiet, report;
    std::string report_file;
    ReportFormat format;
    // The arguments expected to remain; compared only in rows that expect no error.
    std::vector<std::string> rest;
    // Empty when the command line should be accepted.
    std::string error;
  };
  const Row rows[] = {
      {"none", {"a", "b", "c"}, false, false, "", ReportFormat::kText, {"a", "b", "c"}, ""},
      {"quiet", {"-q", "a"}, true, false, "", ReportFormat::kText, {"a"}, ""},
      {"long quiet and report",
       {"--quiet", "--report", "a"},
       true,
       true,
       "",
       ReportFormat::kText,
       {"a"},
       ""},
      {"report to a file",
       {"--report=r.txt", "a"},
       false,
       true,
       "r.txt",
       ReportFormat::kText,
       {"a"},
       ""},
      {"json implies a report",
       {"--report-format=json", "a"},
       false,
       true,
       "",
       ReportFormat::kJsonLines,
       {"a"},
       ""},
      {"only before the arguments",
       {"a", "-q"},
       false,
       false,
       "",
       ReportFormat::kText,
       {"a", "-q"},
       ""},
      {"-- ends them", {"--", "-q", "b"}, false, false, "", ReportFormat::kText, {"-q", "b"}, ""},
      {"a request is an argument",
       {"-q", "--help"},
       true,
       false,
       "",
       ReportFormat::kText,
       {"--help"},
       ""},
      {"short forms of the others are arguments",
       {"-r", "a"},
       false,
       false,
       "",
       ReportFormat::kText,
       {"-r", "a"},
       ""},
      {"unknown format",
       {"--report-format=xml", "a"},
       false,
       true,
       "",
       ReportFormat::kText,
       {},
       "unknown report format 'xml' (text or json)"},
      {"empty report file",
       {"--report=", "a"},
       false,
       true,
       "",
       ReportFormat::kText,
       {},
       "--report= needs a file name"},
  };
  for (const Row& row : rows) {
    // Several checks share a row, so the label is attached to all of them here instead of to each
    // one.
    SCOPED_TRACE(row.label);
    const TakenOptions taken = TakeOptions(row.args);
    EXPECT_EQ(taken.error, row.error);
    // The options are compared in the error rows too: an unknown format is still expected to leave
    // report set and the format at text.
    EXPECT_EQ(taken.options.quiet, row.quiet);
    EXPECT_EQ(taken.options.report, row.report);
    EXPECT_EQ(taken.options.report_file, row.report_file);
    EXPECT_EQ(taken.options.report_format, row.format);
    // After an error the remaining arguments are left unchecked, so the empty lists in those rows
    // promise nothing.
    if (row.error.empty()) {
      EXPECT_EQ(taken.arguments, row.rest);
    }
  }
}

}  // namespace
}  // namespace app
