#ifndef LISTUPD_PLATFORM_TESTING_THREAD_COUNT_H_
#define LISTUPD_PLATFORM_TESTING_THREAD_COUNT_H_

#include <dirent.h>

namespace testkit {

// The threads of this process, as the kernel lists them (0 where it does not).
inline int ThreadCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

}  // namespace testkit

#endif  // LISTUPD_PLATFORM_TESTING_THREAD_COUNT_H_
