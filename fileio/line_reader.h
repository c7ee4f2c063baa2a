#ifndef LISTUPD_FILEIO_LINE_READER_H_
#define LISTUPD_FILEIO_LINE_READER_H_

#include <cstdint>

#include "fileio/buffered_file.h"
#include "textutil/str255.h"

namespace fileio {

// Reads a text file line by line, one byte at a time through its own BufferedFile.
//
// A line ends at a carriage return, at a line feed that does not directly follow a carriage
// return, and after 255 characters. A line feed directly after a carriage return is dropped,
// also when it is the first byte of the next ReadLine. Ctrl-Z is dropped wherever it stands.
//
// End of the input: read while Pos() < Size() and LastStatus == 0. After ReadLine, LastStatus
// other than 0 means the file cannot be read on short of its end (a DOS code such as 5 for a
// region another program keeps locked, or kStatusReadStalled when the read brought no byte);
// the line returned holds what was read before the failure (GotLine tells whether there was
// any), the position has not moved past it, and the caller treats the input as ended.
class LineReader {
 public:
  static constexpr uint8_t kOpenMode = 0x40;  // read access, deny none

  // False when the window is not allocated (File.Status then reads 1).
  bool Init(uint16_t buf_size);
  // Closes the file when it is open and frees the window.
  void Done();

  // The table's operations, in the fixed order of the object's table.
  virtual void Open(const textutil::Str255& name);  // File.Open(Name, 0x40)
  virtual void Close();
  virtual void Erase();
  virtual void Rename(const textutil::Str255& new_name);
  virtual ~LineReader() = default;

  // The next line without its line end.
  textutil::Str255 ReadLine();
  int32_t Pos() { return File.Pos(); }
  // The file's size. It is asked of DOS again only once the position has reached the size
  // known, which is all a reader that goes on while Pos() < Size() needs to know.
  int32_t Size();

  BufferedFile File;
  uint8_t GotLine = 0;
  // The last ReadLine went on where the one before it stopped after 255 characters without a
  // line end: it gave a further piece of a longer line, not a line of its own.
  uint8_t GotPiece = 0;
  uint16_t LastStatus = 0;

 private:
  // The next byte of the file: from the window while it holds one, else through ReadBlock,
  // which moves the window on. False when no byte came.
  bool NextByte(unsigned char* byte);

  // Skips a byte-order mark at the start of the file (ReadLine's first call after Open).
  void SkipByteOrderMark();

  // The last byte read was a carriage return: a line feed next is the rest of its line end.
  bool after_carriage_return_ = false;
  // The last ReadLine stopped after 255 characters: the next one gives a further piece.
  bool line_cut_ = false;
  // No ReadLine since Open: a byte-order mark may stand next.
  bool at_file_start_ = false;
  // The size DOS gave last; valid while known_size_valid_.
  int32_t known_size_ = 0;
  bool known_size_valid_ = false;
};

}  // namespace fileio

#endif  // LISTUPD_FILEIO_LINE_READER_H_
