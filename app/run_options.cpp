/*
 * Scans the arguments once from the front and stops at the first one that is no option. A wrong
 * value returns at once with the error set, the options read so far kept and the arguments left
 * empty.
 */
#include "app/run_options.h"

#include <string_view>

namespace app {

namespace {

constexpr std::string_view kReportPrefix = "--report=";
constexpr std::string_view kFormatPrefix = "--report-format=";

}  // namespace

RunOptions& Options() {
  static RunOptions* options = new RunOptions();
  return *options;
}

TakenOptions TakeOptions(const std::vector<std::string>& args) {
  TakenOptions taken;
  RunOptions& options = taken.options;
  size_t next = 0;
  for (; next < args.size(); ++next) {
    const std::string_view arg = args[next];
    if (arg == "--") {
      // Steps past the mark, so that it is not handed on as an argument.
      ++next;
      break;
    }
    if (arg == "--quiet" || arg == "-q") {
      options.quiet = true;
    } else if (arg == "--report") {
      options.report = true;
    } else if (arg.starts_with(kReportPrefix)) {
      options.report = true;
      options.report_file = std::string(arg.substr(kReportPrefix.size()));
      if (options.report_file.empty()) {
        taken.error = "--report= needs a file name";
        return taken;
      }
    } else if (arg.starts_with(kFormatPrefix)) {
      // A format asks for the report too.
      options.report = true;
      const std::string_view format = arg.substr(kFormatPrefix.size());
      if (format == "text") {
        options.report_format = ReportFormat::kText;
      } else if (format == "json") {
        options.report_format = ReportFormat::kJsonLines;
      } else {
        taken.error = "unknown report format '" + std::string(format) + "' (text or json)";
        return taken;
      }
    } else {
      break;
    }
  }
  // For -q A -q the scan stops at next = 1, so A and the second -q are both arguments; when
  // options use up the list, this range is empty.
  taken.arguments.assign(args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
  return taken;
}

}  // namespace app
