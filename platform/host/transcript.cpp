#include "platform/host/transcript.h"

#include <algorithm>
#include <utility>

#include "platform/host/cp437.h"

namespace host {

Transcript::Transcript(ScreenImage initial) : last_(std::move(initial)) {}

std::string Transcript::Present(const pc::TextScreen& screen, bool scroll_expected) {
  std::string out;
  const int scrolled = DetectScroll(last_, screen, scroll_expected);
  for (int r = 0; r < scrolled; ++r) AppendTranscriptLine(last_.Row(r), last_.columns, out);
  last_.AssignFrom(screen);
  return out;
}

std::string Transcript::ScrollUp(int lines) {
  std::string out;
  lines = std::clamp(lines, 0, last_.rows);
  for (int r = 0; r < lines; ++r) AppendTranscriptLine(last_.Row(r), last_.columns, out);
  last_.ScrollUp(lines);
  return out;
}

std::string Transcript::Finish() const {
  int end = last_.rows;
  auto holds_text = [&](int r) {
    const uint8_t* row = last_.Row(r);
    for (int c = 0; c < last_.columns; ++c) {
      if (!IsBlankCharacter(row[c * 2])) return true;
    }
    return false;
  };
  while (end > 0 && !holds_text(end - 1)) --end;
  std::string out;
  for (int r = 0; r < end; ++r) AppendTranscriptLine(last_.Row(r), last_.columns, out);
  return out;
}

void AppendTranscriptLine(const uint8_t* row, int columns, std::string& out) {
  int length = columns;
  while (length > 0 && IsBlankCharacter(row[(length - 1) * 2])) --length;
  AppendCellGlyphs(row, length, out);
  out += '\n';
}

}  // namespace host
