// Looking names up through the DOS services in directories of 1,000 and 100,000 host files,
// side by side: a lookup must cost the same whatever the size of the directory. In the first
// kind of directory names are given in another case than the host's, half of them valid 8.3
// names and half long names reached by their host names (the lookup goes through the cached
// listing); in the second the host names are 8.3 names in upper case, given exactly so (one
// host call per name, no listing).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/dos/directory_cache.h"
#include "platform/dos/dos_services.h"
#include "platform/dos/host_services.h"
#include "platform/testing/scratch_dir.h"

namespace {

constexpr int kNamesPerRound = 1024;

// A host directory of Count files, made once per size and removed at the end of the run.
class FilesDirectory {
 public:
  FilesDirectory(int count, bool dos_spelling) : dir_({.parent = "/tmp", .prefix = "dos_bench."}) {
    for (int i = 0; i < count; ++i) {
      int fd =
          open(dir_.At(HostName(i, dos_spelling)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd >= 0) close(fd);
    }
    std::mt19937 random(count);
    std::uniform_int_distribution<int> pick(0, count - 1);
    std::string prefix = "C:" + dir_.str() + "\\";
    for (char& c : prefix) c = c == '/' ? '\\' : static_cast<char>(std::toupper(c));
    for (int i = 0; i < kNamesPerRound; ++i) {
      names_.push_back(prefix + DosName(pick(random), dos_spelling));
    }
    // The cache does not keep a listing read while the directory's stamp is younger than a
    // few clock ticks; a settled directory is what a files area normally is.
    const timespec settle = {0, 100'000'000};
    nanosleep(&settle, nullptr);
  }

  const std::string& Name(int i) const { return names_[i % kNamesPerRound]; }

  static std::string HostName(int i, bool dos_spelling = false) {
    char name[32];
    if (dos_spelling) {
      std::snprintf(name, sizeof name, "E%07d.DAT", i);
    } else {
      std::snprintf(name, sizeof name, i % 2 ? "Entry-%06d.Text" : "e%07d.dat", i);
    }
    return name;
  }
  static std::string DosName(int i, bool dos_spelling) {
    if (dos_spelling) return HostName(i, true);
    char name[32];
    std::snprintf(name, sizeof name, i % 2 ? "entry-%06d.TEXT" : "E%07d.Dat", i);
    return name;
  }

 private:
  testkit::ScratchDir dir_;
  std::vector<std::string> names_;
};

// Range 0: the number of files; range 1: 1 for names in their DOS spelling.
FilesDirectory& DirectoryOf(const benchmark::State& state) {
  static std::map<std::pair<int, bool>, std::unique_ptr<FilesDirectory>> directories;
  const int count = static_cast<int>(state.range(0));
  const bool dos_spelling = state.range(1) != 0;
  auto& directory = directories[{count, dos_spelling}];
  if (!directory) directory = std::make_unique<FilesDirectory>(count, dos_spelling);
  return *directory;
}

void Sizes(benchmark::internal::Benchmark* benchmark) {
  for (int dos_spelling : {0, 1}) {
    for (int count : {1000, 100000}) benchmark->Args({count, dos_spelling});
  }
}

// Find first with a name without wildcards: what a file lookup asks for every list entry.
void BM_FindFirstByName(benchmark::State& state) {
  FilesDirectory& directory = DirectoryOf(state);
  dos::HostServices services;
  dos::SearchRecord record;
  services.SetTransferArea(&record);
  services.FindFirst(directory.Name(0).c_str(), 63);  // reads the listing once
  int i = 0;
  for (auto _ : state) {
    if (services.FindFirst(directory.Name(i++).c_str(), 63) != dos::kOk) {
      state.SkipWithError("a name was not found");
      break;
    }
    benchmark::DoNotOptimize(record);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindFirstByName)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

void BM_OpenAndClose(benchmark::State& state) {
  FilesDirectory& directory = DirectoryOf(state);
  dos::HostServices services;
  dos::Handle handle;
  if (services.Open(directory.Name(0).c_str(), 0x40, &handle) == dos::kOk) {
    services.Close(handle);  // reads the listing once
  }
  int i = 0;
  for (auto _ : state) {
    if (services.Open(directory.Name(i++).c_str(), 0x40, &handle) != dos::kOk) {
      state.SkipWithError("a name could not be opened");
      break;
    }
    services.Close(handle);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenAndClose)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

// The layer's own share of a lookup: the cached listing's binary searches alone, without the
// host calls that check the directory's stamp and describe the entry.
void BM_ListingFind(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<dos::DirectoryListing::HostEntry> entries;
  for (int i = 0; i < count; ++i) entries.push_back({FilesDirectory::HostName(i), DT_REG});
  dos::DirectoryListing listing(std::move(entries));
  std::mt19937 random(count);
  std::uniform_int_distribution<int> pick(0, count - 1);
  std::vector<std::string> components;
  for (int i = 0; i < kNamesPerRound; ++i)
    components.push_back(FilesDirectory::DosName(pick(random), false));
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(listing.Lookup(components[i++ % kNamesPerRound]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ListingFind)->Arg(1000)->Arg(100000)->Unit(benchmark::kNanosecond);

// The first lookup in a directory the services have not seen: it reads the whole listing.
void BM_FirstLookupReadsTheListing(benchmark::State& state) {
  FilesDirectory& directory = DirectoryOf(state);
  dos::SearchRecord record;
  for (auto _ : state) {
    dos::HostServices services;
    services.SetTransferArea(&record);
    services.FindFirst(directory.Name(0).c_str(), 63);
  }
}
BENCHMARK(BM_FirstLookupReadsTheListing)
    ->Args({1000, 0})
    ->Args({100000, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
