// DOS names: the fuzzer's bytes are a name as a list, a command line or a host directory
// gives it. Checked:
// - the search template of any pattern: 11 characters, no lower-case letter; a valid 8.3 name
//   matches its own template, "*.*" and (without an extension) "*", and is rebuilt from its
//   fields;
// - aliases: whatever the host name, an alias is a valid 8.3 name of at most 12 characters that
//   matches its own template;
// - a directory of host names taken from the bytes: every DOS name in it is valid and names
//   exactly one entry, a valid 8.3 host name is seen as itself unless an earlier one took that
//   name, every entry is found by its host name and by its DOS name, the entries come in the
//   order of their fields, and the same names in another order give the same DOS names;
// - the expansion of a name to a full path by the file lookup (drive, current directory, "."
//   and ".."): at most 79 characters reach DOS, in upper case, starting at a drive's root, and
//   expanding the expansion gives it again.

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fileio/file_lookup.h"
#include "fuzz_support.h"
#include "platform/dos/directory_cache.h"
#include "platform/dos/dos_name.h"
#include "platform/dos/dos_services.h"
#include "platform/dos/forwarding_services.h"

// The program's libraries, as this target uses them.
using namespace textutil;
using namespace fileio;

namespace {

std::string Text(const dos::NameFields& fields) {
  return std::string(fields.begin(), fields.end());
}

void CheckTemplate(std::string_view pattern) {
  const dos::NameFields t = dos::SearchTemplate(pattern);
  for (char c : t) {
    FUZZ_CHECK(!(c >= 'a' && c <= 'z'), "template \"" + fuzz::Printable(Text(t)) + "\" of \"" +
                                            fuzz::Printable(pattern) + "\"");
  }
  if (!dos::IsValidShortName(pattern) || dos::HasWildcards(pattern)) return;
  const std::string name = dos::UpperAscii(pattern);
  const dos::NameFields fields = dos::FieldsOf(name);
  const auto detail = [&] { return "name \"" + fuzz::Printable(pattern) + "\""; };
  FUZZ_CHECK(dos::NameOfFields(fields) == name, detail());
  FUZZ_CHECK(dos::TemplateMatches(t, fields), "its own template; " + detail());
  FUZZ_CHECK(dos::TemplateMatches(dos::SearchTemplate("*.*"), fields), "*.*; " + detail());
  FUZZ_CHECK(dos::TemplateMatches(dos::SearchTemplate("*"), fields) ==
                 (name.find('.') == std::string::npos),
             "*; " + detail());
}

void CheckAlias(std::string_view host_name, unsigned number) {
  const dos::AliasStem stem = dos::AliasStemOf(host_name);
  const std::string alias = dos::AliasName(stem, number);
  const auto detail = [&] {
    return "alias \"" + fuzz::Printable(alias) + "\" number " + std::to_string(number) + " of \"" +
           fuzz::Printable(host_name) + "\"";
  };
  FUZZ_CHECK(alias.empty() == (std::to_string(number).size() + 1 > 8), detail());
  if (alias.empty()) return;
  FUZZ_CHECK(alias.size() <= 12 && dos::IsValidShortName(alias), detail());
  FUZZ_CHECK(dos::UpperAscii(alias) == alias, detail());
  FUZZ_CHECK(dos::TemplateMatches(dos::SearchTemplate(alias), dos::FieldsOf(alias)), detail());
}

// Host names from the bytes: separated by "/" (which no host name holds), without NUL,
// ".", ".." and repeats, as a directory listing gives them.
std::vector<std::string> HostNames(std::string_view bytes) {
  std::set<std::string> names;
  size_t start = 0;
  while (start <= bytes.size() && names.size() < 64) {
    size_t end = bytes.find('/', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string name(bytes.substr(start, end - start));
    name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
    if (!name.empty() && name != "." && name != ".." && name.size() <= 255) names.insert(name);
    start = end + 1;
  }
  return std::vector<std::string>(names.begin(), names.end());
}

std::map<std::string, std::string> DosNames(const dos::DirectoryListing& listing) {
  std::map<std::string, std::string> names;
  for (const dos::DirectoryEntry& e : listing.entries()) names[e.host_name] = e.dos_name;
  return names;
}

void CheckDirectory(std::string_view bytes) {
  const std::vector<std::string> host_names = HostNames(bytes);
  std::vector<dos::DirectoryListing::HostEntry> host_entries;
  for (const std::string& name : host_names) host_entries.push_back({name, 0});
  const dos::DirectoryListing listing(host_entries);
  const auto detail = [&](const dos::DirectoryEntry& e) {
    return "entry \"" + fuzz::Printable(e.host_name) + "\" seen as \"" +
           fuzz::Printable(e.dos_name) + "\"";
  };

  FUZZ_CHECK(listing.entries().size() == host_names.size(), "entries lost or made up");
  std::set<std::string> taken_short_names;
  std::set<std::string> seen;
  for (const std::string& host : host_names) {  // ascending byte order
    if (dos::IsValidShortName(host) && taken_short_names.insert(dos::UpperAscii(host)).second) {
      FUZZ_CHECK(DosNames(listing)[host] == dos::UpperAscii(host),
                 "\"" + fuzz::Printable(host) + "\" seen as \"" +
                     fuzz::Printable(DosNames(listing)[host]) + "\"");
    }
  }
  const dos::DirectoryEntry* previous = nullptr;
  for (const dos::DirectoryEntry& e : listing.entries()) {
    FUZZ_CHECK(listing.FindHostName(e.host_name) == &e, detail(e));
    FUZZ_CHECK(listing.Find(e.host_name) == &e, "by its host name; " + detail(e));
    if (previous != nullptr && !previous->dos_name.empty()) {
      FUZZ_CHECK(e.dos_name.empty() || previous->fields <= e.fields, "order; " + detail(e));
    }
    previous = &e;
    if (e.dos_name.empty()) continue;
    FUZZ_CHECK(dos::IsValidShortName(e.dos_name) && dos::UpperAscii(e.dos_name) == e.dos_name,
               detail(e));
    FUZZ_CHECK(e.fields == dos::FieldsOf(e.dos_name), detail(e));
    FUZZ_CHECK(seen.insert(e.dos_name).second, "a DOS name twice; " + detail(e));
    FUZZ_CHECK(listing.FindDosName(e.dos_name) == &e, detail(e));
    // A DOS name finds its entry unless it is another entry's exact host name, which wins.
    const dos::DirectoryEntry* exact = listing.FindHostName(e.dos_name);
    FUZZ_CHECK(listing.Find(e.dos_name) == (exact != nullptr ? exact : &e),
               "by its DOS name; " + detail(e));
    FUZZ_CHECK(listing.Find(dos::LowerAscii(e.dos_name)) != nullptr, "case aside; " + detail(e));
  }

  // The same directory listed in another order gives every entry the same DOS name.
  std::vector<dos::DirectoryListing::HostEntry> reversed(host_entries.rbegin(),
                                                         host_entries.rend());
  const dos::DirectoryListing again(reversed);
  FUZZ_CHECK(DosNames(again) == DosNames(listing), "the order of the listing changed names");
}

// DOS services that answer the current drive and directory from the bytes and record the name
// that find-first is asked for.
class ExpansionProbe : public dos::ForwardingServices {
 public:
  explicit ExpansionProbe(dos::Services& host) : ForwardingServices(host) {}

  uint8_t CurrentDrive() override { return 2; }
  uint16_t CurrentDirectory(uint8_t, char (&directory)[dos::kMaxDirChars + 1]) override {
    std::snprintf(directory, sizeof directory, "%s", current.c_str());
    return dos::kOk;
  }
  void SetTransferArea(dos::SearchRecord*) override {}
  uint16_t FindFirst(const char* name, uint16_t) override {
    asked = name;
    return dos::kNoMoreFiles;
  }

  std::string current;
  std::string asked;
};

bool IsPathSeparator(char c) {
  return c == '\\' || c == '/';
}

// The full name that Name stands for on drive C: with the current directory Current, not cut to
// what DOS takes: the drive, the current directory in front of a name that does not start at a
// root, every "." dropped and every ".." taking the component before it away (never above the
// root), one backslash between components, and one at the end when Name ends in a separator.
std::string FullName(std::string_view name, const std::string& current) {
  char drive = 'C';
  if (name.size() >= 2 && name[1] == ':') {
    drive = dos::UpperAscii(name.substr(0, 1))[0];
    name.remove_prefix(2);
  }
  std::string path;
  if (name.empty() || !IsPathSeparator(name[0])) {
    const bool letter = drive >= 'A' && drive <= 'Z';
    if (letter && !current.empty()) path = "\\" + current + "\\";
  }
  path = dos::UpperAscii(path + std::string(name));
  std::vector<std::string> components;
  std::string component;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !IsPathSeparator(path[i])) {
      component += path[i];
      continue;
    }
    if (component == "..") {
      if (!components.empty()) components.pop_back();
    } else if (!component.empty() && component != ".") {
      components.push_back(component);
    }
    component.clear();
  }
  std::string full = std::string(1, drive) + ":\\";
  for (size_t i = 0; i < components.size(); ++i) full += (i > 0 ? "\\" : "") + components[i];
  if (!components.empty() && !path.empty() && IsPathSeparator(path.back())) full += '\\';
  return full;
}

void CheckExpansion(ExpansionProbe& probe, std::string_view current, std::string_view name) {
  // The current directory as DOS gives it: upper case, without drive and leading "\".
  probe.current.clear();
  for (char c : current.substr(0, dos::kMaxDirChars)) {
    if (c != '\0') probe.current += c;
  }
  probe.current = dos::UpperAscii(probe.current);
  FileLookup lookup;
  lookup.Init(63);
  probe.asked = "<nothing>";
  lookup.Find(Str255(name));
  const std::string expanded = probe.asked;
  const auto detail = [&] {
    return "\"" + fuzz::Printable(name) + "\" in \"" + fuzz::Printable(probe.current) +
           "\" expands to \"" + fuzz::Printable(expanded) + "\"";
  };
  // DOS is given the full name as a zero-terminated text, which ends at the first 0.
  std::string full = FullName(name, probe.current);
  full = full.substr(0, full.find('\0'));
  // DOS takes a full name of at most 79 characters whose directory part (drive and trailing
  // backslash included) holds at most 67.
  constexpr size_t kMaxDirPart = 67;
  const size_t dir_part = full.find_last_of("\\:") + 1;
  if (full.size() <= dos::kMaxNameChars && dir_part <= kMaxDirPart) {
    FUZZ_CHECK(expanded == full, "expected \"" + fuzz::Printable(full) + "\"; " + detail());
  } else {
    // A name that DOS cannot take whole must not be looked up cut short: that would find
    // another file.
    FUZZ_CHECK(
        expanded == "<nothing>" || expanded == full,
        "a full name of " + std::to_string(full.size()) + " characters was cut; " + detail());
    return;
  }
  FUZZ_CHECK(dos::UpperAscii(expanded) == expanded, detail());
  // A 0 in the name ends what DOS is given wherever it stands, even inside a component.
  if (name.find('\0') != std::string_view::npos) return;
  FUZZ_CHECK(expanded.size() >= 3 && expanded[1] == ':' && expanded[2] == '\\', detail());
  FUZZ_CHECK(expanded.find("\\\\") == std::string::npos &&
                 expanded.find("\\.\\") == std::string::npos &&
                 expanded.find("\\..\\") == std::string::npos,
             detail());
  FUZZ_CHECK(
      lookup.Dir.Length() <= 67 && lookup.NamePart.Length() <= 8 && lookup.ExtPart.Length() <= 4,
      detail());
  lookup.Find(Str255(expanded));
  FUZZ_CHECK(probe.asked == expanded,
             "expanded again to \"" + fuzz::Printable(probe.asked) + "\"; " + detail());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ExpansionProbe probe(dos::Current());
  static const bool ready = [] {
    dos::SetCurrent(&probe);
    return true;
  }();
  (void)ready;

  fuzz::Input input(data, size);
  const unsigned number = 1u + input.Byte() * 65536u % 100000000u;
  const size_t split = input.Byte();
  const std::string_view bytes = input.Rest();

  CheckTemplate(bytes);
  CheckAlias(bytes, 1);
  CheckAlias(bytes, number);
  CheckDirectory(bytes);
  // The first Split bytes are the current directory, the rest the name.
  const std::string_view current = bytes.substr(0, std::min(split, bytes.size()));
  CheckExpansion(probe, current, bytes.substr(current.size(), Str255::kMaxLength));
  return 0;
}
