/*
 * Turns the collected job results into a report, either as indented text or as JSON objects, one
 * to a line. FormatReport picks the form; both forms walk the jobs in order, number them from 1
 * and build the whole output in one string, leaving the writing to the caller. Strings in the JSON
 * form pass through JsonString, which uses the UTF-8 check to decide which bytes may stay, while
 * the text form copies them unchanged.
 */
#include "app/run_report.h"

#include <cstdio>

namespace app {

namespace {

// The length of the valid UTF-8 sequence at Text[At], or 0 when there is none.
size_t Utf8SequenceAt(const std::string& text, size_t at) {
  // Plain char may be signed, so bytes become unsigned before they are compared with values above
  // 0x7F.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length;
  char32_t code;
  // The lead byte gives the length and the top bits of the code. 0xC0 and 0xC1 could only begin
  // overlong forms, and 0xF5 upward would pass the end of Unicode, so they fall through to the
  // last branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // Tested before the continuation bytes are read, so a sequence cut off by the end of the text is
  // never read past it.
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 = 0xE9.
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // Overlong forms, surrogates and codes beyond Unicode are no valid UTF-8.
  if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
      (code >= 0xD800 && code <= 0xDFFF)) {
    return 0;
  }
  return length;
}

void AppendEscape(unsigned value, std::string& out) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04X", value);
  out += escape;
}

std::string Quoted(const std::string& text) {
  return "'" + text + "'";
}

void AppendNames(const char* title, const std::vector<std::string>& names, std::string& out) {
  out += "  ";
  out += title;
  // The count is printed even for an empty list, so the heading is there for every job.
  out += ": " + std::to_string(names.size()) + "\n";
  for (const std::string& name : names) out += "    " + name + "\n";
}

// The remainder is padded to three digits: 61005 ms gives 61 and 5, printed as "61.005 s".
std::string Seconds(int64_t elapsed_ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03lld s", static_cast<long long>(elapsed_ms / 1000),
                static_cast<long long>(elapsed_ms % 1000));
  return text;
}

void AppendJsonNames(const std::vector<std::string>& names, std::string& out) {
  out += '[';
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ',';
    out += JsonString(names[i]);
  }
  out += ']';
}

}  // namespace

RunReport& Report() {
  // Allocated on first use and never deleted, so exit handlers can still read the report whatever
  // order static objects are destroyed in.
  static RunReport* report = new RunReport();
  return *report;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const size_t length = Utf8SequenceAt(text, i);
      if (length == 0) {
        AppendEscape(c, out);
        // Only the rejected byte is consumed; the next one is tried afresh, as it may begin a
        // valid sequence.
        ++i;
      } else {
        out.append(text, i, length);
        i += length;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // JSON demands the escape only below 0x20; DEL is escaped as well.
        if (c < 0x20 || c == 0x7F) {
          AppendEscape(c, out);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string ReportText(const std::vector<JobReport>& jobs) {
  std::string out;
  for (size_t n = 0; n < jobs.size(); ++n) {
    const JobReport& job = jobs[n];
    out += "job " + std::to_string(n + 1) + ": " + Quoted(job.source) + " -> " +
           (job.target.empty() ? std::string("standard output") : Quoted(job.target)) +
           ", files in " +
           (job.files_dir.empty() ? std::string("the current directory") : Quoted(job.files_dir)) +
           "\n";
    if (job.failed) out += "  failed: " + job.reason + "\n";
    out += "  entries written: " + std::to_string(job.entries_written) + "\n";
    out += "  files found: " + std::to_string(job.files_found) + ", " +
           std::to_string(job.found_bytes) + " bytes\n";
    AppendNames("missing", job.missing, out);
    std::vector<std::string> unnamed;
    for (const UnnamedFile& file : job.unnamed) {
      // A file with a separate long name shows it first, with the DOS name in parentheses.
      unnamed.push_back(file.long_name.empty() ? file.name
                                               : file.long_name + " (" + file.name + ")");
    }
    AppendNames("not in the list", unnamed, out);
    out += "  time: " + Seconds(job.elapsed_ms) + "\n";
  }
  return out;
}

std::string ReportJsonLines(const std::vector<JobReport>& jobs) {
  std::string out;
  for (size_t n = 0; n < jobs.size(); ++n) {
    const JobReport& job = jobs[n];
    out += "{\"job\":" + std::to_string(n + 1);
    out += ",\"source\":" + JsonString(job.source);
    out += ",\"target\":" + JsonString(job.target);
    out += ",\"files_dir\":" + JsonString(job.files_dir);
    out += ",\"ok\":";
    out += job.failed ? "false" : "true";
    // The reason key exists only for failed jobs, so readers should test "ok" first.
    if (job.failed) out += ",\"reason\":" + JsonString(job.reason);
    out += ",\"entries_written\":" + std::to_string(job.entries_written);
    out += ",\"files_found\":" + std::to_string(job.files_found);
    out += ",\"found_bytes\":" + std::to_string(job.found_bytes);
    out += ",\"missing\":";
    AppendJsonNames(job.missing, out);
    out += ",\"unnamed\":[";
    for (size_t i = 0; i < job.unnamed.size(); ++i) {
      if (i > 0) out += ',';
      out += "{\"name\":" + JsonString(job.unnamed[i].name);
      if (!job.unnamed[i].long_name.empty()) {
        out += ",\"long_name\":" + JsonString(job.unnamed[i].long_name);
      }
      out += '}';
    }
    // JsonString escapes line feeds inside values, so this one alone ends the record.
    out += "],\"elapsed_ms\":" + std::to_string(job.elapsed_ms) + "}\n";
  }
  return out;
}

std::string FormatReport(const std::vector<JobReport>& jobs, ReportFormat format) {
  return format == ReportFormat::kJsonLines ? ReportJsonLines(jobs) : ReportText(jobs);
}

}  // namespace app
