#ifndef LISTUPD_BENCH_BENCH_PROCESS_H_
#define LISTUPD_BENCH_BENCH_PROCESS_H_

// Benchmark support: the built listupd run as a separate process, in a new session without a
// terminal or under a pseudo-terminal, with its wall time and what it sent.

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

struct ProcessRun {
  int exit_status = -1;
  double seconds = 0;
  size_t terminal_bytes = 0;  // bytes the program sent to the pseudo-terminal
};

// In a new session, standard input, output and error on /dev/null.
ProcessRun RunDetached(const std::string& dir, const std::vector<std::string>& args);
// Under a pseudo-terminal of Columns by Rows; a cursor position report is answered with the
// top left corner, as a freshly cleared terminal would.
ProcessRun RunOnPty(const std::string& dir, const std::vector<std::string>& args, int columns,
                    int rows);

}  // namespace bench

#endif  // LISTUPD_BENCH_BENCH_PROCESS_H_
