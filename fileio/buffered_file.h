#ifndef LISTUPD_FILEIO_BUFFERED_FILE_H_
#define LISTUPD_FILEIO_BUFFERED_FILE_H_

#include <cstdint>

#include "platform/dos/dos_services.h"
#include "textutil/str255.h"

namespace fileio {

// Status words of a BufferedFile, besides DOS's own error codes.
enum BufferedFileStatus : uint16_t {
  kStatusOk = 0,
  kStatusNoBuffer = 1,
  kStatusAccessDenied = 5,
  kStatusReadStalled = 100,  // LineReader only: a read short of the end brought no byte
  kStatusShortWrite = 101,
  kStatusNotOpen = 103,
};

// A disk file seen through one buffer window. Every operation leaves its outcome in Status;
// blocked opens, creates, write-backs and loads (DOS code 5) are tried five times with a pause of
// 180 ms after each failed attempt. The pause is the console library's WaitMs.
//
// While the file is open: BufCount <= BufSize, BufStart <= CurPos <= BufStart + BufCount, and
// Dirty only with BufCount > 0. Nothing written reaches the disk until the window moves or the
// file is closed.
//
// Choices this object makes of its own:
// - Create applies Mode: the file is created (compatibility mode, read and write), closed and
//   opened again with Mode, so that it is shared as asked. Mode 2 keeps the created handle.
// - Truncate cuts the file at CurPos and keeps it open; DataEnd becomes CurPos.
// - Open and Create on an object without a window leave Status 1 and do nothing.
// - LockRegion and UnlockRegion on a file that is not open give 103, like every other operation.
// - A window load that brings no byte short of DataEnd (the file was shortened by another
//   program) ends ReadBlock as the end of data; WriteBlock then appends at CurPos.
// - The bytes that a Seek past DataEnd adds to the window read as 0.
// - Done closes the handle even when the closing write-back fails (those bytes are lost).
class BufferedFile {
 public:
  struct FileField {
    dos::Handle Handle = 0;
    textutil::Str255 Name;  // at most 79 characters
  };

  static constexpr int kRetryAttempts = 5;
  static constexpr uint16_t kRetryPauseMs = 180;
  static constexpr int kMaxNameChars = 79;
  static constexpr uint8_t kCreatedMode = 0x02;  // what the create service gives: read/write

  // Allocates the window. False (Status 1, nothing else set) when no buffer is given.
  bool Init(uint16_t buf_size);

  // Creates Name as a new file with DOS's create-new service and keeps the handle that created
  // it (compatibility mode, read and write): the file is this object's from its first moment.
  // Status 80 when an entry of that name exists already; nothing is deleted or replaced.
  void CreateNew(const textutil::Str255& name);
  // Writes the window back and has DOS commit the file to the disk.
  void Commit();
  // Closes the file without writing back what the window holds and deletes it, but only while
  // its name still names the file this object holds (DOS's close-and-delete): another
  // program's file that took the name is never removed. The object is closed whatever the
  // outcome; Status is that of the deletion.
  void CloseAndDelete();

  // The operations of the object's table, in the order in which the table has always held
  // them: a LineReader and any object built on a BufferedFile rely on that order.
  virtual void Done();
  virtual void Open(const textutil::Str255& name, uint8_t mode);
  virtual void Create(const textutil::Str255& name, uint8_t mode);
  virtual void Close();
  virtual void Erase();
  virtual void Truncate();
  virtual void Rename(const textutil::Str255& new_name);
  virtual void ReadBlock(void* buf, uint16_t count, uint16_t& moved);
  virtual void WriteBlock(const void* buf, uint16_t count, uint16_t& moved);
  virtual void Seek(int32_t new_pos);
  virtual int32_t Size();
  virtual int32_t Pos();
  virtual void LockRegion(uint32_t offset, uint32_t length);
  virtual void UnlockRegion(uint32_t offset, uint32_t length);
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
  // The file is a standard handle taken as a stream: it is written where the handle stands and
  // never sought or read back.
  bool stream_ = false;

  // WriteBlock's steps for the bytes at In: through the window, which they may fill, written
  // back and loaded as it moves on; Status is 0 on entry.
  void WriteThroughWindow(const uint8_t* in, uint16_t count, uint16_t& moved);
  void Flush();  // writes the window back
  void Fill();   // loads the window at BufStart
  // Closes the handle unless it is one of the standard handles 0-4, which stay open.
  uint16_t CloseHandle();
  void MarkOpen();
  // Before an open or create: Status := 0 and a file still open is closed first. False (with
  // Status 1, or the failure of the close) when the object cannot take another file.
  bool StartAnew();
  // Status := 0, or 103 when the file is not open; true when it is open.
  bool StartOnOpenFile();
  // Writes a dirty window back; true when nothing failed.
  bool WriteBackIfDirty();
  // Moves DOS's file pointer to Position from the start; the DOS outcome.
  uint16_t MoveDosPointer(int32_t position);
  // The lock (0) or unlock (1) service on the open file; code 1 counts as success.
  void CallLockService(uint8_t function, uint32_t offset, uint32_t length);
};

}  // namespace fileio

#endif  // LISTUPD_FILEIO_BUFFERED_FILE_H_
