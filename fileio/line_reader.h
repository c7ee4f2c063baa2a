#ifndef LISTUPD_FILEIO_LINE_READER_H_
#define LISTUPD_FILEIO_LINE_READER_H_

#include <cstdint>

#include "fileio/buffered_file.h"
#include "textutil/str255.h"

// Reads a text file line by line, one byte at a time through its own BufferedFile.
class LineReader {
 public:
  bool Init(uint16_t buf_size);
  void Done();

  virtual void Open(const Str255& name);       // slot 0: File.Open(Name, 0x40)
  virtual void Close();                        // slot 1
  virtual void Erase();                        // slot 2
  virtual void Rename(const Str255& new_name); // slot 3
  virtual ~LineReader() = default;

  // The next line without its line end.
  Str255 ReadLine();
  int32_t Pos() { return File.Pos(); }
  int32_t Size() { return File.Size(); }

  BufferedFile File;
  uint8_t GotLine = 0;
  uint16_t LastStatus = 0;
};

#endif  // LISTUPD_FILEIO_LINE_READER_H_
