#include "platform/dos/dos_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/directory_cache.h"

namespace dos {
namespace {

TEST(ShortNameTest, ValidNamesAreThoseDosHoldsAsThemselves) {
  struct Row {
    const char* label;
    const char* name;
    bool valid;
  };
  const Row rows[] = {
      {"plain 8.3", "README.TXT", true},
      {"lower case", "readme.txt", true},
      {"no extension", "MAKEFILE", true},
      {"DOS punctuation", "A$B_C-{}.~1", true},
      {"base of nine", "ABCDEFGHI.TXT", false},
      {"extension of four", "README.TEXT", false},
      {"two dots", "A.B.C", false},
      {"trailing dot", "README.", false},
      {"leading dot", ".profile", false},
      {"blank", "MY FILE.TXT", false},
      {"plus sign", "C++.TXT", false},
      {"empty", "", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(IsValidShortName(row.name), row.valid) << row.label;
  }
}

TEST(SearchTemplateTest, PatternsMatchAsDosMatchesThem) {
  struct Row {
    const char* label;
    const char* pattern;
    const char* name;  // a DOS name
    bool matches;
  };
  const Row rows[] = {
      {"star alone: names without extension", "*", "MAKEFILE", true},
      {"star alone: not names with one", "*", "README.TXT", false},
      {"star dot: the same as star alone", "*.", "README.TXT", false},
      {"star dot star: everything", "*.*", "README.TXT", true},
      {"star dot star: no extension too", "*.*", "MAKEFILE", true},
      {"question mark matches a character", "ABC?.TXT", "ABCD.TXT", true},
      {"question mark matches the padding", "ABC?.TXT", "ABC.TXT", true},
      {"question mark is one character", "ABC?.TXT", "ABCDE.TXT", false},
      {"trailing dot is no extension", "README.", "README", true},
      {"trailing dot does not match one", "README.", "README.TXT", false},
      {"no extension matches no extension only", "README", "README.TXT", false},
      {"characters after a star are ignored", "A*B.TXT", "AXYZ.TXT", true},
      {"star in the extension", "REPORT.T*", "REPORT.TXT", true},
      {"name beyond 8 is dropped", "ABCDEFGHIJ.TXT", "ABCDEFGH.TXT", true},
      {"extension beyond 3 is dropped", "README.TEXT", "README.TEX", true},
      {"letters are upper-cased", "readme.t?t", "README.TXT", true},
      {"other letters differ", "README.DOC", "README.TXT", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(TemplateMatches(SearchTemplate(row.pattern), FieldsOf(row.name)), row.matches)
        << row.label;
  }
}

// DOS orders names by signed bytes on every host, also where char is unsigned (ARM): a name
// with a byte from 80h on comes before the ASCII names at that place.
TEST(NameOrderTest, FieldsBeforeComparesSignedBytes) {
  struct Row {
    const char* label;
    const char* first;
    const char* second;
  };
  const Row rows[] = {
      {"ASCII by byte value", "ABC.TXT", "ABD.TXT"},
      {"the base before the extension", "AB.Z", "ABC.A"},
      {"a byte from 80h on before a letter", "\x82TUDE.TXT", "ABC.TXT"},
      {"a byte from 80h on before a blank", "AB\xE9.TXT", "AB.TXT"},
      {"FFh last of the high bytes", "\x80.TXT", "\xFF.TXT"},
      {"in the extension too", "A.\x82", "A.B"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_TRUE(FieldsBefore(FieldsOf(row.first), FieldsOf(row.second)));
    EXPECT_FALSE(FieldsBefore(FieldsOf(row.second), FieldsOf(row.first)));
    EXPECT_FALSE(FieldsBefore(FieldsOf(row.first), FieldsOf(row.first)));
  }
}

TEST(AliasTest, AliasesTakeTheBaseTheNumberAndTheLastExtension) {
  struct Row {
    const char* label;
    const char* host_name;
    unsigned number;
    const char* alias;
  };
  const Row rows[] = {
      {"long base", "description list.text", 1, "DESCRI~1.TEX"},
      {"last extension", "archive.tar.gz", 1, "ARCHIV~1.GZ"},
      {"two-digit number shortens the base", "description list.text", 12, "DESCR~12.TEX"},
      {"invalid characters dropped", "a+b c.txt", 1, "ABC~1.TXT"},
      {"leading dot is no extension", ".profile", 1, "PROFIL~1"},
      {"nothing valid in the base", "+++.c", 1, "~1.C"},
      {"number too long", "x", 100000000, ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(AliasName(AliasStemOf(row.host_name), row.number), row.alias) << row.label;
  }
}

TEST(AliasTest, HashedAliasesDependOnTheNameAlone) {
  struct Row {
    const char* host_name;
    unsigned number;
    const char* alias;
  };
  const Row rows[] = {
      {"a long name.txt", 1, "AL336B~1.TXT"},
      {"annual report.text", 1, "ANEF02~1.TEX"},
      {"notes.", 1, "NO8844~1"},
      {"Long File Name.txt", 1, "LO3E26~1.TXT"},
      {"long file name.txt", 1, "LO4471~1.TXT"},  // the bytes as they are, case included
      {"long file name.txt", 2, "LO4471~2.TXT"},
      {"long file name.txt", 10, "LO447~10.TXT"},
      {"+++.c", 1, "760B~1.C"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(AliasName(HashedAliasStem(row.host_name), row.number), row.alias) << row.host_name;
  }
}

// What each host entry of a directory is called by DOS.
std::vector<std::string> DosNames(const std::vector<std::string>& host_names,
                                  const std::vector<std::string>& looked_up) {
  std::vector<DirectoryListing::HostEntry> entries;
  for (const std::string& name : host_names) entries.push_back({name, 0});
  DirectoryListing listing(entries);
  std::vector<std::string> result;
  for (const std::string& name : looked_up) {
    const DirectoryEntry* entry = listing.FindHostName(name);
    result.push_back(entry != nullptr ? std::string(entry->dos_name) : "(none)");
  }
  return result;
}

TEST(DirectoryListingTest, DosNamesAreUniqueAndAliasesDependOnTheirNames) {
  struct Row {
    const char* label;
    std::vector<std::string> host_names;
    std::vector<std::string> expected;  // DOS names, in the order of host_names
  };
  const Row rows[] = {
      {"valid names are themselves", {"readme.txt", "MAKEFILE"}, {"README.TXT", "MAKEFILE"}},
      {"names that share a stem have aliases of their own",
       {"readme-second.txt", "readme-first.txt"},
       {"RE7EA9~1.TXT", "RE8BED~1.TXT"}},
      {"the case duplicate later in byte order gets an alias",
       {"report.txt", "REPORT.TXT"},
       {"RE154F~1.TXT", "REPORT.TXT"}},
      {"an alias never takes a valid name of the directory",
       {"long file name.txt", "LO4471~1.TXT"},
       {"LO4471~2.TXT", "LO4471~1.TXT"}},
      {"aliases whose hashes meet are numbered in ascending order of host names",
       {"abcdefx-648.txt", "abcdefx-42.txt"},
       {"AB548E~2.TXT", "AB548E~1.TXT"}},
      {"trailing dot needs an alias", {"notes."}, {"NO8844~1"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DosNames(row.host_names, row.host_names), row.expected) << row.label;
  }
}

TEST(DirectoryListingTest, AliasesOfNamesThatShareTheirStartStayUnique) {
  // Names that share their first characters, and with them the two an alias keeps, have
  // aliases all different and all there.
  std::vector<std::string> host_names;
  for (int i = 0; i < 12; ++i) host_names.push_back("abcdefx-" + std::to_string(100 + i) + ".txt");
  for (int i = 0; i < 12; ++i) host_names.push_back("abcdeyy-" + std::to_string(100 + i) + ".txt");
  std::vector<std::string> names = DosNames(host_names, host_names);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  EXPECT_EQ(std::count(names.begin(), names.end(), "(none)"), 0);
}

// The aliases of a directory's names stay as they are while other names come and go, in any
// order, as long as none of those meets one of them in an alias.
TEST(DirectoryListingTest, AliasesStayAsOtherNamesComeAndGo) {
  std::mt19937 random(20);
  auto name = [&](int i) {
    static const char* const kStarts[] = {"Starfield_", "starfield ", "Report-", "a.b."};
    return kStarts[i % 4] + std::to_string(random() % 100000) + (i % 3 ? ".zip" : ".tar.gz");
  };
  std::vector<std::string> listed;
  for (int i = 0; i < 200; ++i) listed.push_back(name(i));
  std::vector<std::string> others;
  std::set<std::string> stems;
  for (const std::string& n : listed) {
    const AliasStem stem = HashedAliasStem(n);
    stems.insert(stem.base + "." + stem.extension);
  }
  while (others.size() < 300) {
    const std::string n = name(static_cast<int>(others.size()));
    const AliasStem stem = HashedAliasStem(n);
    if (stems.count(stem.base + "." + stem.extension) == 0) others.push_back(n);
  }
  const std::vector<std::string> before = DosNames(listed, listed);
  for (int order = 0; order < 3; ++order) {
    std::shuffle(others.begin(), others.end(), random);
    std::vector<std::string> all = listed;
    for (size_t added = 0; added < others.size(); added += 60) {
      all.insert(all.end(), others.begin() + static_cast<ptrdiff_t>(added),
                 others.begin() + static_cast<ptrdiff_t>(added + 60));
      std::shuffle(all.begin(), all.end(), random);
      ASSERT_EQ(DosNames(all, listed), before) << "order " << order << ", " << added + 60;
    }
  }
}

TEST(DirectoryListingTest, ComponentsFindEntriesExactlyThenByDosNameThenCaseAside) {
  DirectoryListing listing(
      {{"report.txt", 0}, {"REPORT.TXT", 0}, {"Long File Name.txt", 0}, {"notes", 0}});
  struct Row {
    const char* label;
    const char* component;
    const char* host_name;  // nullptr: nothing found
  };
  const Row rows[] = {
      {"exact host name", "report.txt", "report.txt"},
      {"exact host name, upper case", "REPORT.TXT", "REPORT.TXT"},
      {"wrong case goes to the DOS name", "Report.Txt", "REPORT.TXT"},
      {"alias of the case duplicate", "re154f~1.txt", "report.txt"},
      {"long host name case aside", "LONG FILE NAME.TXT", "Long File Name.txt"},
      {"alias of the long name", "LO3E26~1.TXT", "Long File Name.txt"},
      {"trailing dot", "NOTES.", "notes"},
      {"no such entry", "other.txt", nullptr},
  };
  for (const Row& row : rows) {
    const DirectoryEntry* entry = listing.Find(row.component);
    if (row.host_name == nullptr) {
      EXPECT_EQ(entry, nullptr) << row.label;
    } else {
      ASSERT_NE(entry, nullptr) << row.label;
      EXPECT_EQ(entry->host_name, row.host_name) << row.label;
    }
  }
}

// The listing's sorted tables answer every look-up as a plain scan of its entries does: the
// exact host name first, then the DOS name (case aside, a trailing dot ignored), then a host
// name case aside, the first in byte order. Names with bytes from 80h on sort as DOS compares
// them (char by char, signed). Every name stays readable, however many need aliases.
TEST(DirectoryListingTest, SortedTablesAnswerAsAScanOfTheEntries) {
  const std::vector<std::string> host_names = {
      "report.txt", "REPORT.TXT", "Report.Txt", "Long File Name.txt", "long file name.TXT", "notes",
      "notes.", "Fl000001.Zip", "FL000001.zip", "\x82tude.txt", "\xe9t\xe9.doc", "a.b.c", "zz",
      "ZZ~1", ".profile", "makefile", "MAKEFILE.", "x y",
      // Case duplicates of a name of full length: each has its upper case made and an alias.
      "abcdefgh.ijk", "Abcdefgh.ijk", "aBcdefgh.ijk", "abCdefgh.ijk", "abcDefgh.ijk",
      "abcdEfgh.ijk", "abcdeFgh.ijk", "abcdefGh.ijk", "abcdefgH.ijk", "abcdefgh.Ijk"};
  std::vector<DirectoryListing::HostEntry> entries;
  for (const std::string& name : host_names) entries.push_back({name, 0});
  const DirectoryListing listing(entries);
  const std::vector<DirectoryEntry>& all = listing.entries();
  ASSERT_EQ(all.size(), host_names.size());
  for (size_t i = 1; i < all.size(); ++i) {
    if (!all[i].dos_name.empty()) {
      EXPECT_TRUE(FieldsBefore(all[i - 1].fields, all[i].fields))
          << "DOS order at " << all[i].host_name;
    } else if (!all[i - 1].dos_name.empty()) {
      EXPECT_LT(all[i - 1].host_name.view(), all[i].host_name.view()) << "host order at the end";
    }
  }
  auto scan = [&](std::string_view component) -> const DirectoryEntry* {
    for (const DirectoryEntry& e : all) {
      if (e.host_name == component) return &e;
    }
    std::string key = UpperAscii(component);
    const size_t last = key.find_last_not_of('.');
    if (last != std::string::npos && last + 1 < key.size() && key.find('.') > last) {
      key.resize(last + 1);
    }
    for (const DirectoryEntry& e : all) {
      if (!e.dos_name.empty() && e.dos_name == key) return &e;
    }
    const DirectoryEntry* first = nullptr;
    for (const DirectoryEntry& e : all) {
      if (UpperAscii(e.host_name) == key &&
          (first == nullptr || e.host_name.view() < first->host_name.view())) {
        first = &e;
      }
    }
    return first;
  };
  std::vector<std::string> components = {"missing.txt", "REPORT~9.TXT", "NOTES..",
                                         "a.b.c.",      "X Y",          "ZZ~1."};
  for (const DirectoryEntry& e : all) {
    components.push_back(e.host_name);
    components.push_back(UpperAscii(e.host_name));
    components.push_back(LowerAscii(e.host_name));
    components.push_back(std::string(e.host_name) + ".");
    if (!e.dos_name.empty()) {
      components.push_back(e.dos_name);
      components.push_back(LowerAscii(e.dos_name));
      EXPECT_EQ(listing.FindDosName(e.dos_name), &e) << e.dos_name;
    }
    EXPECT_EQ(listing.FindHostName(e.host_name), &e) << e.host_name;
  }
  for (const std::string& component : components) {
    EXPECT_EQ(listing.Find(component), scan(component)) << component;
  }
}

// A directory of many spellings of the same few names (every case of each letter) keeps its
// rule: the first spelling in byte order owns the DOS name, every other one has an alias of its
// own, and each is found by its host name, its DOS name and, case aside, the owner's. So many
// aliases make the listing's table larger than the names alone would.
TEST(DirectoryListingTest, ManySpellingsOfOneNameEachKeepAnAliasOfTheirOwn) {
  std::vector<DirectoryListing::HostEntry> entries;
  for (const std::string base : {"abcdefg.zip", "readme"}) {
    const size_t letters = std::min<size_t>(base.size(), 7);
    for (unsigned mask = 0; mask < (1U << letters); ++mask) {
      std::string name = base;
      for (size_t i = 0; i < letters; ++i) {
        if ((mask >> i) & 1) name[i] = static_cast<char>(name[i] - 'a' + 'A');
      }
      entries.push_back({name, 0});
    }
  }
  std::shuffle(entries.begin(), entries.end(), std::mt19937(22));
  const DirectoryListing listing(entries);
  std::set<std::string> dos_names;
  for (const DirectoryListing::HostEntry& host : entries) {
    const DirectoryListing::EntryId id = listing.LookupHostName(host.name);
    ASSERT_NE(id, DirectoryListing::kNoEntry) << host.name;
    const DirectoryEntry entry = listing.At(id);
    EXPECT_EQ(entry.host_name, host.name);
    ASSERT_FALSE(entry.dos_name.empty()) << host.name;
    EXPECT_TRUE(dos_names.insert(entry.dos_name).second) << entry.dos_name;
    EXPECT_EQ(listing.LookupDosName(entry.dos_name), id) << host.name;
    EXPECT_EQ(listing.Lookup(host.name), id) << host.name;
    EXPECT_EQ(listing.Lookup(entry.dos_name), id) << host.name;
    // Case aside, a spelling finds the owner: the first spelling in byte order.
    std::string owner = host.name;
    for (const DirectoryListing::HostEntry& other : entries) {
      if (UpperAscii(other.name) == UpperAscii(host.name)) owner = std::min(owner, other.name);
    }
    EXPECT_EQ(entry.dos_name == UpperAscii(host.name), owner == host.name) << host.name;
    EXPECT_EQ(listing.Lookup(UpperAscii(host.name)), listing.LookupHostName(owner)) << host.name;
  }
  EXPECT_EQ(listing.DosOrder().size(), entries.size());
}

// The whole listing of directories of awkward names, whatever order the host gives them in:
// each entry's DOS name, the entries' order, and every entry found by its host name and by its
// DOS name. An alias is never a DOS name that a valid 8.3 host name claimed, however many case
// duplicates come before it in DOS order.
TEST(DirectoryListingTest, ListingsOfAwkwardNames) {
  using Listed = std::vector<std::pair<std::string, std::string>>;  // host name, DOS name
  struct Row {
    const char* label;
    Listed entries;  // in the listing's order
  };
  const Row rows[] = {
      {"an alias that meets a valid name takes the next number",
       {
           {"FO1F42~1.TXT", "FO1F42~1.TXT"},
           {"foo0 long.txt", "FO1F42~2.TXT"},
           {"Foo.txt", "FO2083~1.TXT"},
           {"FOO.TXT", "FOO.TXT"},
       }},
      {"case duplicates, aliases that meet each other and valid names, long names, dots",
       {
           {"\x82tude.txt", "\x82TUDE.TXT"},
           {"-", "-"},
           {"+++", "2216~1"},
           {"abcdefx-42.txt", "AB548E~1.TXT"},
           {"AB548E~2.TXT", "AB548E~2.TXT"},
           {"abcdefx-648.txt", "AB548E~3.TXT"},
           {"Abcdefgh.Ijk", "AB63D7~1.IJK"},
           {"abcdefgh.ijk", "AB7108~1.IJK"},
           {"a.b.c", "AB8501~1.C"},
           {"ABCDEFGH.IJK", "ABCDEFGH.IJK"},
           {"archive.tar.gz", "ARB129~1.GZ"},
           {"...x", "FE96~1.X"},
           {"long file name.txt", "LO4471~1.TXT"},
           {"Long File Name.TXT", "LODBC1~1.TXT"},
           {"notes.", "NO8844~1"},
           {"notes", "NOTES"},
           {".profile", "PR6839~1"},
           {"report.txt", "RE154F~1.TXT"},
           {"README", "README"},
           {"Report.Txt", "RED3BF~1.TXT"},
           {"readme", "REEAA0~1"},
           {"REPORT.TXT", "REPORT.TXT"},
           {"v1.2.3", "V14ABF~1.3"},
           {"x y", "XYFD5E~1"},
           {"~~~", "~~~"},
       }},
  };
  for (const Row& row : rows) {
    std::vector<DirectoryListing::HostEntry> host_entries;
    for (const auto& [host_name, dos_name] : row.entries) host_entries.push_back({host_name, 0});
    for (int pass = 0; pass < 3; ++pass) {
      if (pass == 1) std::reverse(host_entries.begin(), host_entries.end());
      if (pass == 2) {
        std::sort(host_entries.begin(), host_entries.end(),
                  [](const auto& a, const auto& b) { return a.name < b.name; });
      }
      const DirectoryListing listing(host_entries);
      Listed listed;
      for (const DirectoryEntry& e : listing.entries())
        listed.emplace_back(e.host_name, e.dos_name);
      EXPECT_EQ(listed, row.entries) << row.label << ", pass " << pass;
      for (const auto& [host_name, dos_name] : row.entries) {
        const DirectoryEntry* by_host = listing.FindHostName(host_name);
        ASSERT_NE(by_host, nullptr) << host_name;
        EXPECT_EQ(by_host->dos_name, dos_name) << host_name;
        const DirectoryEntry* by_dos = listing.FindDosName(dos_name);
        ASSERT_NE(by_dos, nullptr) << dos_name;
        EXPECT_EQ(by_dos->host_name, host_name) << dos_name;
      }
    }
  }
}

// A directory of many names, more than a listing's build holds in one piece of memory: mixed
// case, upper case, case duplicates and long names. Entries come in DOS order, every DOS name
// is found and names its own entry, a valid 8.3 name that is the first of its upper case is
// seen as that, and the same names in the opposite order give the same listing.
TEST(DirectoryListingTest, ManyNamesComeInDosOrderWhateverTheHostsOrder) {
  std::vector<DirectoryListing::HostEntry> host_entries;
  const char* const extensions[] = {"Zip", "arj", "TXT", "lzh"};
  for (int i = 0; i < 20000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, i % 7 == 0 ? "FL%06d.%s" : "Fl%06d.%s", (i * 7919) % 20000,
                  extensions[i % 4]);
    host_entries.push_back({name, 0});
    if (i % 500 == 0) host_entries.push_back({std::string(name) + " copy", 0});
    if (i % 997 == 0) host_entries.push_back({LowerAscii(name), 0});
  }
  std::sort(host_entries.begin(), host_entries.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  host_entries.erase(std::unique(host_entries.begin(), host_entries.end(),
                                 [](const auto& a, const auto& b) { return a.name == b.name; }),
                     host_entries.end());
  std::vector<std::pair<std::string, std::string>> first;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) std::reverse(host_entries.begin(), host_entries.end());
    const DirectoryListing listing(host_entries);
    const std::vector<DirectoryEntry>& all = listing.entries();
    ASSERT_EQ(all.size(), host_entries.size());
    std::vector<std::pair<std::string, std::string>> listed;
    for (size_t i = 0; i < all.size(); ++i) {
      const DirectoryEntry& e = all[i];
      listed.emplace_back(e.host_name, e.dos_name);
      ASSERT_FALSE(e.dos_name.empty()) << e.host_name;
      if (i > 0) {
        ASSERT_LT(all[i - 1].fields, e.fields) << e.host_name;
      }
      ASSERT_EQ(listing.FindDosName(e.dos_name), &e) << e.dos_name;
      ASSERT_EQ(listing.FindHostName(e.host_name), &e) << e.host_name;
    }
    if (pass == 0) {
      // host_entries is in byte order: a valid 8.3 name whose upper case no earlier name has.
      std::set<std::string> claimed;
      for (const auto& host : host_entries) {
        if (!IsValidShortName(host.name) || !claimed.insert(UpperAscii(host.name)).second) continue;
        EXPECT_EQ(listing.FindHostName(host.name)->dos_name, UpperAscii(host.name));
      }
      first = listed;
    } else {
      EXPECT_EQ(listed, first);
    }
  }
}

}  // namespace
}  // namespace dos
