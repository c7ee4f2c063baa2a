#include "platform/host/output_buffer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/thread_count.h"

namespace host {
namespace {

// A pipe whose reading end is drained by the test.
class Pipe {
 public:
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    fcntl(read_fd_, F_SETFL, O_NONBLOCK);
    fcntl(read_fd_, F_SETPIPE_SZ, 1 << 20);
  }
  ~Pipe() {
    close(read_fd_);
    if (write_fd_ >= 0) close(write_fd_);
  }
  int write_fd() const { return write_fd_; }
  // What has arrived so far, without waiting.
  std::string Drain() {
    std::string out;
    char buffer[65536];
    ssize_t n;
    while ((n = read(read_fd_, buffer, sizeof buffer)) > 0) out.append(buffer, n);
    return out;
  }
  // Waits until something arrives (at most patience_ms) and returns what has arrived.
  std::string AwaitSome(int patience_ms = 10000) {
    pollfd wait{read_fd_, POLLIN, 0};
    poll(&wait, 1, patience_ms);
    return Drain();
  }

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
};

// The smallest pipe, read by a thread of its own in pieces of a given size: the writes wait for
// the reader. Finish closes the writing end and gives all that arrived.
class SlowReader {
 public:
  explicit SlowReader(size_t piece_bytes) {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    fcntl(read_fd_, F_SETPIPE_SZ, 4096);
    reader_ = std::thread([this, piece_bytes] {
      std::vector<char> buffer(piece_bytes);
      ssize_t n;
      while ((n = read(read_fd_, buffer.data(), buffer.size())) > 0)
        arrived_.append(buffer.data(), n);
    });
  }
  ~SlowReader() {
    if (reader_.joinable()) Finish();
  }
  int write_fd() const { return write_fd_; }
  std::string Finish() {
    close(write_fd_);
    reader_.join();
    close(read_fd_);
    return arrived_;
  }

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
  std::string arrived_;
  std::thread reader_;
};

// The clock of the tests below that set it.
OutputBuffer::Clock::time_point test_now = OutputBuffer::Clock::time_point(std::chrono::hours(1));
OutputBuffer::Clock::time_point TestNow() {
  return test_now;
}

TEST(OutputBuffer, WritesAfterAQuietSpellAtOnceAndGathersWhatFollowsClosely) {
  Pipe pipe;
  OutputBuffer out(pipe.write_fd(), false, &TestNow);
  out.Append("first frame|");
  EXPECT_EQ(pipe.Drain(), "first frame|") << "nothing written for a while: at once";
  out.Append("second frame|");
  test_now += OutputBuffer::kMostDelay / 2;
  out.Append("third frame|");
  EXPECT_EQ(pipe.Drain(), "") << "close on a write: held back";
  out.Flush();
  EXPECT_EQ(pipe.Drain(), "second frame|third frame|");
  out.Flush();
  EXPECT_EQ(pipe.Drain(), "");

  test_now += OutputBuffer::kMostDelay;
  out.Append("after a quiet spell|");
  EXPECT_EQ(pipe.Drain(), "after a quiet spell|");

  const std::string large(OutputBuffer::kWriteBytes, 'x');
  out.Append("a");
  EXPECT_EQ(pipe.Drain(), "");
  out.Append(large);
  EXPECT_EQ(pipe.Drain(), "a" + large) << "written once enough has gathered";
}

// Output no one watches as it comes is held for the longer delay it is given: what follows
// closely on a write waits for the delay, a quiet spell of that length writes at once.
TEST(OutputBuffer, ALongerDelayHoldsWhatFollowsCloselyForThatLong) {
  Pipe pipe;
  OutputBuffer out(pipe.write_fd(), false, &TestNow, OutputBuffer::kUnwatchedDelay);
  out.Append("first line|");
  EXPECT_EQ(pipe.Drain(), "first line|");
  test_now += OutputBuffer::kMostDelay * 2;
  out.Append("second line|");
  EXPECT_EQ(pipe.Drain(), "") << "within the longer delay of a write: held back";
  out.Flush();
  EXPECT_EQ(pipe.Drain(), "second line|");
  test_now += OutputBuffer::kUnwatchedDelay;
  out.Append("after a quiet spell|");
  EXPECT_EQ(pipe.Drain(), "after a quiet spell|");
}

// Output written at once needs no thread; the first bytes held start it, and it writes them.
TEST(OutputBuffer, TheThreadStartsWithTheFirstBytesHeld) {
  Pipe pipe;
  const int before = testkit::ThreadCount();
  OutputBuffer out(pipe.write_fd());
  out.Append("at once|");
  EXPECT_EQ(pipe.Drain(), "at once|");
  EXPECT_EQ(testkit::ThreadCount(), before);
  out.Append("held");
  EXPECT_EQ(testkit::ThreadCount(), before + 1);
  EXPECT_EQ(pipe.AwaitSome(), "held");
}

// Output no one watches as it comes starts no thread for a run shorter than the delay: what it
// holds goes at its flush (or when kWriteBytes gather). Once the first bytes held have waited
// the delay, the next append starts the thread, which writes them without a flush.
TEST(OutputBuffer, AThreadStartedOnceTheDelayHasPassedComesOnlyToALongerRun) {
  const int before = testkit::ThreadCount();
  {
    // A delay no pause of a busy test machine reaches: the run is short.
    Pipe pipe;
    OutputBuffer out(pipe.write_fd(), true, &OutputBuffer::Clock::now,
                     std::chrono::milliseconds(10000),
                     OutputBuffer::ThreadStart::kOnceTheDelayHasPassed);
    out.Append("at once|");
    out.Append("held|");
    out.Append("held too|");
    EXPECT_EQ(testkit::ThreadCount(), before) << "a short run";
    out.Flush();
    EXPECT_EQ(pipe.Drain(), "at once|held|held too|");
  }
  Pipe pipe;
  OutputBuffer out(pipe.write_fd(), true, &OutputBuffer::Clock::now, OutputBuffer::kUnwatchedDelay,
                   OutputBuffer::ThreadStart::kOnceTheDelayHasPassed);
  out.Append("at once|");
  EXPECT_EQ(pipe.Drain(), "at once|");
  out.Append("first held|");
  // The delay and a tick of the coarse clock.
  std::this_thread::sleep_for(OutputBuffer::kUnwatchedDelay + std::chrono::milliseconds(30));
  EXPECT_EQ(testkit::ThreadCount(), before) << "no append since the bytes were held";
  out.Append("then more|");
  EXPECT_EQ(testkit::ThreadCount(), before + 1);
  std::string shown;
  while (shown.size() < std::string("first held|then more|").size()) {
    const std::string more = pipe.AwaitSome();
    if (more.empty()) break;
    shown += more;
  }
  EXPECT_EQ(shown, "first held|then more|");
}

TEST(OutputBuffer, TheBufferWritesWhatWaitsWithoutAFlushAndAtItsEnd) {
  Pipe pipe;
  {
    OutputBuffer out(pipe.write_fd());
    out.Append("at once|");
    out.Append("shown soon");
    // The first append may have been written at once, the second follows without a flush.
    std::string shown = pipe.AwaitSome();
    if (shown == "at once|") shown += pipe.AwaitSome();
    EXPECT_EQ(shown, "at once|shown soon");
    out.Append("shown at the end");
  }
  EXPECT_EQ(pipe.Drain(), "shown at the end");
}

// The program's calls may come from several threads that take turns (the lock here): what
// one thread held is handed on to the next, and the buffer's own thread writes it in order.
TEST(OutputBuffer, AppendsFromThreadsTakingTurnsStayWholeAndInOrder) {
  Pipe pipe;
  constexpr int kThreads = 4;
  constexpr int kChunks = 500;  // all of it fits a pipe that nobody drains meanwhile
  {
    OutputBuffer out(pipe.write_fd());
    std::mutex turns;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&out, &turns, t] {
        for (int i = 0; i < kChunks; ++i) {
          // A chunk: its thread's letter repeated, then its number, then a line feed.
          std::lock_guard turn(turns);
          out.Append(std::string(20, static_cast<char>('a' + t)) + std::to_string(i) + "\n");
          if (i % 97 == 0) out.Flush();
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  const std::string all = pipe.Drain();
  std::vector<int> next(kThreads, 0);
  size_t start = 0;
  int lines = 0;
  while (start < all.size()) {
    const size_t end = all.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = all.substr(start, end - start);
    const int t = line[0] - 'a';
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(line, std::string(20, line[0]) + std::to_string(next[t])) << "a chunk broken up";
    ++next[t];
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, kThreads * kChunks);
}

// Output of many times kWriteBytes to a reader slower than the program: the pieces of
// kWriteBytes go to the thread (or, without one, are written at once), and a write goes on
// while the next appends gather; every byte arrives once, in order, with or without flushes.
TEST(OutputBuffer, LargeOutputToASlowReaderArrivesWholeAndInOrder) {
  using Start = OutputBuffer::ThreadStart;
  struct Case {
    const char* label;
    bool background;
    int flush_every;  // 0: never
    Start start = Start::kFirstHeld;
  };
  const Case cases[] = {
      {"with the thread", true, 0},
      {"with the thread and flushes", true, 1000},
      {"without the thread", false, 0},
      {"with the thread once the delay has passed", true, 0, Start::kOnceTheDelayHasPassed},
  };
  for (const Case& c : cases) {
    SlowReader reader(1024);
    std::string sent;
    {
      OutputBuffer out(reader.write_fd(), c.background, &OutputBuffer::Clock::now,
                       OutputBuffer::kMostDelay, c.start);
      for (int i = 0; i < 40000; ++i) {
        const std::string frame = "frame " + std::to_string(i) + std::string(i % 90, '.') + "|";
        out.Append(frame);
        sent += frame;
        if (c.flush_every != 0 && i % c.flush_every == 0) out.Flush();
      }
    }
    const std::string arrived = reader.Finish();
    EXPECT_EQ(arrived.size(), sent.size()) << c.label;
    EXPECT_TRUE(arrived == sent) << c.label;
  }
}

// Appends of sizes about the ring's edges (a byte, a stop piece, half the ring and either side
// of it, nearly all of it, more than half the larger ring of a long run), so that many of them
// run across the ring's end, to a slow reader:
// every byte arrives once and in order, written by the thread or by the program, whole or in
// the pieces a stop may cut (no stop comes here).
TEST(OutputBuffer, AppendsAcrossTheRingsEndArriveWholeAndInOrder) {
  using Start = OutputBuffer::ThreadStart;
  struct Case {
    const char* label;
    bool background;
    bool drop_across_stop;
    int flush_every;  // 0: never
    Start start = Start::kFirstHeld;
  };
  const Case cases[] = {
      {"with the thread", true, false, 0},
      {"with the thread, in pieces a stop may cut", true, true, 0},
      {"with the thread and flushes", true, false, 7},
      {"without the thread", false, false, 0},
      {"without the thread, in pieces a stop may cut", false, true, 0},
      {"with the thread once the delay has passed", true, false, 0, Start::kOnceTheDelayHasPassed},
  };
  constexpr size_t kHalf = OutputBuffer::kRingBytes / 2;
  const size_t sizes[] = {1,
                          7,
                          OutputBuffer::kStopPieceBytes - 1,
                          OutputBuffer::kStopPieceBytes + 1,
                          3000,
                          kHalf - 1,
                          kHalf,
                          kHalf + 1,
                          5,
                          OutputBuffer::kRingBytes - 3,
                          OutputBuffer::kLongRunRingBytes / 2 + 1};
  for (const Case& c : cases) {
    SlowReader reader(1500);
    std::string sent;
    {
      OutputBuffer out(reader.write_fd(), c.background, &OutputBuffer::Clock::now,
                       OutputBuffer::kMostDelay, c.start);
      if (c.drop_across_stop) out.DropWhatAStopLeaves();
      int count = 0;
      for (int round = 0; round < 6; ++round) {
        for (size_t size : sizes) {
          // Letters that tell the append apart, with a line end in some of them.
          std::string bytes(size, static_cast<char>('a' + count % 26));
          if (size > 2 && count % 3 != 0) bytes[size / 2 + count % (size / 2)] = '\n';
          out.Append(bytes);
          sent += bytes;
          ++count;
          if (c.flush_every != 0 && count % c.flush_every == 0) out.Flush();
        }
      }
    }
    const std::string arrived = reader.Finish();
    EXPECT_EQ(arrived.size(), sent.size()) << c.label;
    EXPECT_TRUE(arrived == sent) << c.label;
  }
}

// The program stops appending (it waits inside one long call, say) with lines held that have
// gone round the ring several times: the thread writes them all without a flush.
TEST(OutputBuffer, WhatIsHeldArrivesWhileTheProgramWaitsElsewhere) {
  Pipe pipe;
  OutputBuffer out(pipe.write_fd(), true, &OutputBuffer::Clock::now, OutputBuffer::kUnwatchedDelay);
  std::string sent;
  for (int i = 0; i < 20000; ++i) {
    const std::string line = "line " + std::to_string(i) + std::string(i % 40, '-') + "\n";
    out.Append(line);
    sent += line;
  }
  std::string arrived;
  while (arrived.size() < sent.size()) {
    const std::string more = pipe.AwaitSome();
    if (more.empty()) break;
    arrived += more;
  }
  EXPECT_TRUE(arrived == sent) << arrived.size() << " of " << sent.size() << " bytes arrived";
}

TEST(OutputBuffer, AfterAFailedWriteNothingMoreIsWritten) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  {
    OutputBuffer out(full, false);
    EXPECT_FALSE(out.failed());
    out.Append("lost");
    out.Flush();
    EXPECT_TRUE(out.failed());
    out.Append("dropped");
    out.Flush();
    EXPECT_TRUE(out.failed());
  }
  close(full);
}

}  // namespace
}  // namespace host
