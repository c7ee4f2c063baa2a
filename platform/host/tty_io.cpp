/*
 * Moves bytes to and from a terminal descriptor and works out the mode sets that this needs.
 * Writing retries until everything is out, and the cursor query is built on it: it sends the
 * request, then collects input until a report can be cut out of it. The functions that return
 * termios are pure calculations on their arguments, so a caller has to apply the result with
 * tcsetattr itself. ReadPendingInput shows the full cycle: save the modes, derive and set new
 * ones, read, then merge the saved ones back into whatever the terminal holds by then.
 */
#include "platform/host/tty_io.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace host {

// Loops because one call may take only part of the bytes. An interrupted call is simply repeated,
// and a full non-blocking descriptor is waited for. A false return may come after some bytes have
// already gone out.
bool WriteAll(int fd, std::string_view first, std::string_view second) {
  while (!first.empty() || !second.empty()) {
    ssize_t n;
    if (second.empty() || first.empty()) {
      const std::string_view part = first.empty() ? second : first;
      n = write(fd, part.data(), part.size());
    } else {
      iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                        {const_cast<char*>(second.data()), second.size()}};
      n = writev(fd, parts, 2);
    }
    if (n > 0) {
      const size_t done = static_cast<size_t>(n);
      // With 5 bytes in First and 10 in Second, a write of 8 removes all 5 of First and 3 of
      // Second, so the next pass goes on at the fourth byte of Second.
      const size_t of_first = std::min(done, first.size());
      first.remove_prefix(of_first);
      second.remove_prefix(done - of_first);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd wait{fd, POLLOUT, 0};
      // The result is not needed: the next write attempt reports a descriptor that has failed.
      poll(&wait, 1, -1);
    } else {
      return false;
    }
  }
  return true;
}

bool WriteAll(int fd, std::string_view bytes) {
  return WriteAll(fd, bytes, std::string_view());
}

bool TakeCursorReport(std::string& input, int* row, int* column) {
  // Tries each ESC [ in turn, since key sequences may stand before the report: an arrow key's ESC
  // [ A stops at the A and the search goes on. "ab", ESC [5;12R, "cd" gives row 4, column 11 and
  // leaves "abcd".
  for (size_t start = input.find("\x1b["); start != std::string::npos;
       start = input.find("\x1b[", start + 1)) {
    size_t i = start + 2;
    int numbers[2] = {0, 0};
    int index = 0;
    bool digits = false;
    for (; i < input.size(); ++i) {
      const char c = input[i];
      if (c >= '0' && c <= '9') {
        // Digits are dropped once the number reaches 100000, so it stays at or below 999999 and
        // cannot overflow an int.
        if (numbers[index] < 100000) numbers[index] = numbers[index] * 10 + (c - '0');
        digits = true;
      } else if (c == ';' && index == 0 && digits) {
        index = 1;
        digits = false;
      } else {
        break;
      }
    }
    if (i < input.size() && input[i] == 'R' && index == 1 && digits && numbers[0] > 0 &&
        numbers[1] > 0) {
      *row = numbers[0] - 1;
      *column = numbers[1] - 1;
      input.erase(start, i + 1 - start);
      return true;
    }
  }
  return false;
}

// The deadline is fixed once, so a stream of key presses cannot prolong the wait. Whatever was
// read goes to Typed on failure too, including a report that is still incomplete.
bool QueryCursorPosition(int fd, int timeout_ms, int* row, int* column, std::string* typed) {
  bool answered = false;
  std::string input;
  if (WriteAll(fd, "\x1b[6n")) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!answered) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // Must come before poll, which takes a negative timeout as a wait without end.
      if (left.count() <= 0) break;
      pollfd wait{fd, POLLIN, 0};
      const int ready = poll(&wait, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || !(wait.revents & POLLIN)) break;
      char buffer[256];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      input.append(buffer, static_cast<size_t>(n));
      // Searches all the input so far, because a report may arrive split over several reads.
      answered = TakeCursorReport(input, row, column);
    }
  }
  typed->append(input);
  return answered;
}

std::string ReadPendingInput(int fd) {
  // A bound on what is taken: more than a terminal's input queue holds.
  constexpr size_t kMaxPendingBytes = 65536;
  std::string input;
  termios modes{};
  if (tcgetattr(fd, &modes) != 0) return input;
  termios raw = QueryModes(modes);
  raw.c_lflag |= NOFLSH;
  // TCSANOW leaves unread input in place, where TCSAFLUSH would discard the very bytes wanted
  // here.
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return input;
  while (input.size() < kMaxPendingBytes) {
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    input.append(buffer, static_cast<size_t>(n));
  }
  termios now{};
  if (tcgetattr(fd, &now) == 0) {
    const termios restored = RestoredModes(now, modes, raw);
    tcsetattr(fd, TCSANOW, &restored);
  }
  return input;
}

void GiveBackInput(int fd, std::string_view bytes) {
  for (const char byte : bytes) {
    // When one byte is refused, the rest would be too.
    if (ioctl(fd, TIOCSTI, &byte) != 0) return;
  }
}

termios KeyModes(const termios& modes) {
  termios keys = modes;
  keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keys.c_lflag |= NOFLSH;
  keys.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR));
  keys.c_oflag &= static_cast<tcflag_t>(~OPOST);
  // A read blocks until at least one byte is there, with no timer.
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  return keys;
}

termios QueryModes(const termios& modes) {
  termios query = modes;
  query.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  // With both values 0 a read returns at once, giving 0 when nothing is waiting, which is what
  // ends the loop in ReadPendingInput.
  query.c_cc[VMIN] = 0;
  query.c_cc[VTIME] = 0;
  return query;
}

termios QuietModes(const termios& modes) {
  termios quiet = modes;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  quiet.c_lflag |= NOFLSH;
  quiet.c_oflag &= static_cast<tcflag_t>(~OPOST);
  return quiet;
}

namespace {

// Flags: those the change touched that still hold what Set gave them go back to Original.
tcflag_t RestoredFlags(tcflag_t now, tcflag_t original, tcflag_t set) {
  const tcflag_t changed = original ^ set;
  // Bits in which Now equals Set, limited to the changed ones. Original 1010, Set 0010 and Now
  // 0011 give changed 1000, still_ours 1000 and the result 1011: the lowest bit, set by someone
  // else, survives.
  const tcflag_t still_ours = changed & static_cast<tcflag_t>(~(now ^ set));
  return (now & static_cast<tcflag_t>(~still_ours)) | (original & still_ours);
}

// Unlike RestoredFlags, this overrides the changed bits whatever Now holds in them: Original 1010,
// Set 0010 and Now 1101 give 0101.
tcflag_t ReappliedFlags(tcflag_t now, tcflag_t original, tcflag_t set) {
  const tcflag_t changed = original ^ set;
  return (now & static_cast<tcflag_t>(~changed)) | (set & changed);
}

// Now with each of its four flag words worked out by Combine(now, original, set).
termios EveryFlagWord(const termios& now, const termios& original, const termios& set,
                      tcflag_t (*combine)(tcflag_t, tcflag_t, tcflag_t)) {
  termios result = now;
  result.c_iflag = combine(now.c_iflag, original.c_iflag, set.c_iflag);
  result.c_oflag = combine(now.c_oflag, original.c_oflag, set.c_oflag);
  result.c_cflag = combine(now.c_cflag, original.c_cflag, set.c_cflag);
  result.c_lflag = combine(now.c_lflag, original.c_lflag, set.c_lflag);
  return result;
}

}  // namespace

termios RestoredModes(const termios& now, const termios& original, const termios& set) {
  termios restored = EveryFlagWord(now, original, set, RestoredFlags);
  for (size_t i = 0; i < NCCS; ++i) {
    if (original.c_cc[i] != set.c_cc[i] && now.c_cc[i] == set.c_cc[i]) {
      restored.c_cc[i] = original.c_cc[i];
    }
  }
  return restored;
}

termios ReappliedModes(const termios& now, const termios& original, const termios& set) {
  termios reapplied = EveryFlagWord(now, original, set, ReappliedFlags);
  for (size_t i = 0; i < NCCS; ++i) {
    if (original.c_cc[i] != set.c_cc[i]) reapplied.c_cc[i] = set.c_cc[i];
  }
  return reapplied;
}

}  // namespace host
