// Key decoding: the fuzzer's bytes are what a terminal sends, fed to the decoder in pieces
// whose lengths the first bytes choose, as reads of the terminal would bring them. Checked:
// every byte is consumed once the held bytes are settled; no key comes out of nothing (at
// most one key per byte, none before any byte, never the word 0000h, which stands for
// Ctrl-Break); pieces give the same keys as the whole; and a lone Escape that nothing
// follows before its time-out is the Escape key.

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/host/key_decoder.h"

namespace {

std::vector<uint16_t> Drain(host::KeyDecoder& decoder) {
  std::vector<uint16_t> keys;
  uint16_t key = 0;
  while (decoder.Next(&key)) keys.push_back(key);
  return keys;
}

std::string Describe(const std::vector<uint16_t>& keys) {
  std::string out;
  for (uint16_t key : keys) {
    char word[8];
    std::snprintf(word, sizeof word, " %04X", key);
    out += word;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  uint8_t piece_lengths[4];
  for (uint8_t& length : piece_lengths) length = static_cast<uint8_t>(input.Range(1, 8));
  const std::string_view bytes = input.Rest();
  const auto detail = [&] { return "bytes \"" + fuzz::Printable(bytes) + "\""; };

  host::KeyDecoder whole;
  uint16_t key = 0;
  FUZZ_CHECK(!whole.Next(&key) && !whole.Pending(), "a key before any byte");
  whole.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::vector<uint16_t> keys = Drain(whole);
  whole.Flush();
  const std::vector<uint16_t> settled = Drain(whole);
  keys.insert(keys.end(), settled.begin(), settled.end());
  FUZZ_CHECK(!whole.Pending(), "bytes held after the flush; " + detail());
  FUZZ_CHECK(keys.size() <= bytes.size(), Describe(keys) + " from " + detail());
  for (uint16_t k : keys) FUZZ_CHECK(k != 0, "the key word 0000h from " + detail());

  // The same bytes in pieces, the keys taken between them: the decoder waits for the rest of
  // a sequence rather than deciding on part of it.
  host::KeyDecoder pieces;
  std::vector<uint16_t> piece_keys;
  size_t pos = 0;
  for (int i = 0; pos < bytes.size(); ++i) {
    const size_t n = std::min<size_t>(piece_lengths[i % 4], bytes.size() - pos);
    pieces.Feed(reinterpret_cast<const uint8_t*>(bytes.data() + pos), n);
    pos += n;
    const std::vector<uint16_t> got = Drain(pieces);
    piece_keys.insert(piece_keys.end(), got.begin(), got.end());
  }
  pieces.Flush();
  const std::vector<uint16_t> rest = Drain(pieces);
  piece_keys.insert(piece_keys.end(), rest.begin(), rest.end());
  FUZZ_CHECK(piece_keys == keys,
             "in pieces" + Describe(piece_keys) + ", whole" + Describe(keys) + "; " + detail());

  // After the bytes are settled, a lone Escape waits for its time-out and is then Escape.
  whole.Feed(std::string("\x1b"));
  FUZZ_CHECK(!whole.Next(&key) && whole.Pending(), "Escape decided before its time-out");
  whole.Flush();
  FUZZ_CHECK(Drain(whole) == std::vector<uint16_t>{host::bios_key::kEscape},
             "a lone Escape after " + detail());
  FUZZ_CHECK(!whole.Pending(), "held bytes after a lone Escape");
  return 0;
}
