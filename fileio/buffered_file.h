#ifndef LISTUPD_FILEIO_BUFFERED_FILE_H_
#define LISTUPD_FILEIO_BUFFERED_FILE_H_

#include <cstdint>

#include "platform/dos/dos_services.h"
#include "textutil/str255.h"

// Status words of a BufferedFile, besides DOS's own error codes.
enum BufferedFileStatus : uint16_t {
  kStatusOk = 0,
  kStatusNoBuffer = 1,
  kStatusAccessDenied = 5,
  kStatusShortWrite = 101,
  kStatusNotOpen = 103,
};

// A disk file seen through one buffer window. Every operation leaves its outcome in Status;
// blocked opens, creates, write-backs and loads (DOS code 5) are tried five times with a pause of
// 180 ms after each failed attempt.
class BufferedFile {
 public:
  struct FileField {
    dos::Handle Handle = 0;
    Str255 Name;  // at most 79 characters
  };

  // Allocates the window. False (Status 1, nothing else set) when no buffer is given.
  bool Init(uint16_t buf_size);

  virtual void Done();                                         // slot 0
  virtual void Open(const Str255& name, uint8_t mode);         // slot 1
  virtual void Create(const Str255& name, uint8_t mode);       // slot 2
  virtual void Close();                                        // slot 3
  virtual void Erase();                                        // slot 4
  virtual void Truncate();                                     // slot 5
  virtual void Rename(const Str255& new_name);                 // slot 6
  virtual void ReadBlock(void* buf, uint16_t count, uint16_t& moved);         // slot 7
  virtual void WriteBlock(const void* buf, uint16_t count, uint16_t& moved);  // slot 8
  virtual void Seek(int32_t new_pos);                          // slot 9
  virtual int32_t Size();                                      // slot 10
  virtual int32_t Pos();                                       // slot 11
  virtual void LockRegion(uint32_t offset, uint32_t length);   // slot 12
  virtual void UnlockRegion(uint32_t offset, uint32_t length); // slot 13
  virtual ~BufferedFile() = default;

  FileField File;
  uint8_t* Buffer = nullptr;
  int32_t BufStart = 0;
  uint32_t BufSize = 0;
  uint16_t BufCount = 0;
  int32_t DataEnd = 0;
  uint8_t Dirty = 0;
  uint8_t IsOpen = 0;
  int32_t CurPos = 0;
  uint16_t Status = kStatusNoBuffer;

 private:
  void Flush();  // writes the window back
  void Fill();   // loads the window at BufStart
};

#endif  // LISTUPD_FILEIO_BUFFERED_FILE_H_
