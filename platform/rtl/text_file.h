#ifndef LISTUPD_PLATFORM_RTL_TEXT_FILE_H_
#define LISTUPD_PLATFORM_RTL_TEXT_FILE_H_

#include <cstddef>
#include <cstdint>

namespace rtl {

// Modes of a text file record.
enum TextMode : uint16_t {
  kModeClosed = 0xD7B0,
  kModeInput = 0xD7B1,
  kModeOutput = 0xD7B2,
  kModeAppend = 0xD7B3,
};

constexpr uint16_t kTextBufferSize = 128;

// Status of an open when the record has no open function: the file is bound to no driver.
constexpr uint16_t kNoDriver = 102;

struct TextRec;
// A driver function: takes the record, returns a status (0 success).
using TextFunc = uint16_t (*)(TextRec&);

// The run-time's text file record. A device driver serves the file through four functions:
// open (called when the file is opened, after the mode is set and the buffer position and end
// are zeroed), in-out (an output buffer is full, or an input buffer is used up), flush (at the
// end of every read or write statement) and close (on closing, after in-out for output files).
struct TextRec {
  uint16_t handle = 0;
  uint16_t mode = kModeClosed;
  uint16_t buf_size = kTextBufferSize;
  uint16_t priv = 0;
  uint16_t buf_pos = 0;  // output: characters waiting; input: characters consumed
  uint16_t buf_end = 0;  // input: characters placed by the last in-out
  char* buf_ptr = nullptr;
  TextFunc open_func = nullptr;
  TextFunc inout_func = nullptr;
  TextFunc flush_func = nullptr;
  TextFunc close_func = nullptr;
  uint8_t user_data[16] = {};
  char name[80] = {};
  char buffer[kTextBufferSize] = {};
};

// The standard input and output files of the process.
TextRec& Input();
TextRec& Output();

// Opens the file for reading (Reset) or writing (Rewrite): sets the mode, zeroes buffer position
// and end, and calls the open function. Returns its status.
uint16_t Reset(TextRec& f);
uint16_t Rewrite(TextRec& f);
// Opens the file for writing at its end (the mode append); otherwise as Rewrite.
// A failed open leaves the mode closed. A record without a buffer pointer gets its own buffer
// (and a size of at most that buffer's); one without an open function is refused with kNoDriver.
uint16_t Append(TextRec& f);

// Closes an open file: output files get the in-out function first; then the close function;
// the mode becomes closed. A closed file is left alone.
uint16_t Close(TextRec& f);

// One write statement: the bytes go into the buffer, in-out runs whenever it is full, and the
// flush function runs at the end of the statement. WriteLine adds a carriage return and a line
// feed. Bytes are written unchanged. A file not open for output is left alone, and so is the
// rest of a statement once in-out fails or leaves the buffer full.
void Write(TextRec& f, const char* text, size_t length);
void WriteLine(TextRec& f, const char* text, size_t length);
// One read statement of a line: returns up to Capacity bytes of the next line, without its line
// end; the in-out function supplies input. A line ends at a carriage return (with a line feed
// after it), a line feed, or the end-of-file character 1Ah (left unread, so every later line is
// empty too); the rest of a longer line is skipped. An in-out call that places no characters is
// the end of the input. The consumed line stays in the buffer until in-out refills it. A file
// not open for input reads as an empty line.
size_t ReadLine(TextRec& f, char* line, size_t capacity);

}  // namespace rtl

#endif  // LISTUPD_PLATFORM_RTL_TEXT_FILE_H_
