#ifndef LISTUPD_PLATFORM_PC_BIOS_DATA_H_
#define LISTUPD_PLATFORM_PC_BIOS_DATA_H_

#include <cstdint>

// Where the BIOS keeps its state and where the adapters and the ROM sit in the 1 MiB memory image.
// Offsets are within segment 0040h (the BIOS data area) unless they say otherwise.
namespace pc {

inline constexpr uint16_t kBiosDataSegment = 0x0040;

inline constexpr uint16_t kBdaEquipment = 0x0010;        // word: the equipment list (INT 11h)
inline constexpr uint16_t kBdaShiftFlags = 0x0017;       // byte: keyboard shift states
inline constexpr uint16_t kBdaKeyHead = 0x001A;          // word: next key to read in the ring
inline constexpr uint16_t kBdaKeyTail = 0x001C;          // word: where the next key goes
inline constexpr uint16_t kBdaKeyBuffer = 0x001E;        // 16 words: the type-ahead ring
inline constexpr uint16_t kBdaKeyBufferEnd = 0x003E;     // first offset past the ring
inline constexpr uint16_t kBdaVideoMode = 0x0049;        // byte: current video mode
inline constexpr uint16_t kBdaColumns = 0x004A;          // word: characters per row
inline constexpr uint16_t kBdaPageSize = 0x004C;         // word: bytes per display page
inline constexpr uint16_t kBdaPageStart = 0x004E;        // word: active page's offset in bytes
inline constexpr uint16_t kBdaCursorPositions = 0x0050;  // 8 words: column low, row high, per page
inline constexpr uint16_t kBdaCursorShape = 0x0060;      // word: start line high, end line low
inline constexpr uint16_t kBdaActivePage = 0x0062;       // byte: active display page
inline constexpr uint16_t kBdaCrtcPort = 0x0063;         // word: CRT controller index port
inline constexpr uint16_t kBdaTickCount = 0x006C;        // dword: timer ticks since midnight
inline constexpr uint16_t kBdaMidnight = 0x0070;         // byte: the tick count passed midnight
inline constexpr uint16_t kBdaKeyRingStart = 0x0080;     // word: ring start offset
inline constexpr uint16_t kBdaKeyRingEnd = 0x0082;       // word: ring end offset
inline constexpr uint16_t kBdaRowsMinus1 = 0x0084;       // byte: rows on screen - 1 (EGA class)
inline constexpr uint16_t kBdaCharHeight = 0x0085;       // word: scan lines per character
inline constexpr uint16_t kBdaEgaInfo = 0x0087;          // byte: EGA information

// Bits of the EGA information byte.
inline constexpr uint8_t kEgaInfoCursorEmulation = 0x01;
inline constexpr uint8_t kEgaInfoMonochrome = 0x02;
inline constexpr uint8_t kEgaInfoMemory256K = 0x60;
inline constexpr uint8_t kEgaInfoNoClear = 0x80;  // the last mode set kept video memory

// Video memory.
inline constexpr uint16_t kGraphicsSegment = 0xA000;  // mode 13h
inline constexpr uint16_t kMonoSegment = 0xB000;      // mode 7
inline constexpr uint16_t kColourSegment = 0xB800;    // modes 0-6
inline constexpr uint32_t kTextWindowBytes = 0x8000;  // one adapter's 32 KiB text window

// ROM.
inline constexpr uint16_t kRomSegment = 0xF000;
inline constexpr uint16_t kRomSignatureOffset = 0xFFEA;        // 6 bytes
inline constexpr uint16_t kRomSecondSignatureOffset = 0xB000;  // 6 bytes
inline constexpr uint16_t kRomModelOffset = 0xFFFE;            // byte: machine model

// I/O ports.
inline constexpr uint16_t kMonoCrtcPort = 0x3B4;    // index; data at +1
inline constexpr uint16_t kColourCrtcPort = 0x3D4;  // index; data at +1
inline constexpr uint16_t kMonoStatusPort = 0x3BA;
inline constexpr uint16_t kColourStatusPort = 0x3DA;
inline constexpr uint16_t kSpeakerPort = 0x61;
inline constexpr uint16_t kTimer2DataPort = 0x42;
inline constexpr uint16_t kTimerControlPort = 0x43;

// CRT controller registers.
inline constexpr uint8_t kCrtcCursorStart = 0x0A;
inline constexpr uint8_t kCrtcCursorEnd = 0x0B;
inline constexpr uint8_t kCrtcStartHigh = 0x0C;
inline constexpr uint8_t kCrtcStartLow = 0x0D;
inline constexpr uint8_t kCrtcCursorHigh = 0x0E;
inline constexpr uint8_t kCrtcCursorLow = 0x0F;
inline constexpr uint8_t kCrtcInColorException = 0x17;

// The BIOS timer: ticks per second and ticks per day (the count wraps at midnight).
inline constexpr double kTicksPerSecond = 18.2065;
inline constexpr uint32_t kTicksPerDay = 0x1800B0;

}  // namespace pc

#endif  // LISTUPD_PLATFORM_PC_BIOS_DATA_H_
