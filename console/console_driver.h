#ifndef LISTUPD_CONSOLE_CONSOLE_DRIVER_H_
#define LISTUPD_CONSOLE_CONSOLE_DRIVER_H_

#include <cstdint>

#include "platform/rtl/text_file.h"

namespace console {

// The console's text-file driver. A record bound by AttachConsole is served by the four driver
// functions below once the run-time opens it: output goes to the screen through the screen
// primitives, input comes from a line editor on the keyboard. No function reports an error;
// all return 0. A Ctrl-Break noticed while writing or waiting for a key ends the program
// through PollBreak.

// The most characters the next input line may hold. AttachConsole sets 126; every finished
// line sets it back to the buffer size - 2; 0 or a value above the buffer size - 2 counts as
// the buffer size - 2.
inline uint16_t InputLimit = 126;

// Binds F to the console: the open function becomes ConsoleOpen, the file is closed, its name
// empty, its buffer the record's own 128 bytes. Other fields stay as they are.
void AttachConsole(rtl::TextRec& f);

// The open function: input files read lines through ConsoleReadLine; every other mode (append
// included) becomes a plain output file written through ConsoleWrite.
uint16_t ConsoleOpen(rtl::TextRec& f);

// Output in-out and flush: puts the waiting characters on the screen (the fast buffer path with
// direct writes in a text mode, otherwise character by character through PutChar), then polls
// for Ctrl-Break, also when nothing was waiting.
uint16_t ConsoleWrite(rtl::TextRec& f);

// Input in-out: reads one line from the keyboard with echo. Editing keys: backspace and Ctrl-S
// erase a character; Esc, DEL and Ctrl-A erase the line; Ctrl-D recalls one character and
// Ctrl-F the rest of the previous line; carriage return ends the line (stored with CR LF);
// Ctrl-Z ends it as end of file when CtrlZIsEof is set. Other control and extended keys are
// ignored; printable characters beyond InputLimit are refused.
uint16_t ConsoleReadLine(rtl::TextRec& f);

// Flush and close functions that have nothing to do.
uint16_t ConsoleIgnore(rtl::TextRec& f);

}  // namespace console

#endif  // LISTUPD_CONSOLE_CONSOLE_DRIVER_H_
