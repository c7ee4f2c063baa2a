#ifndef LISTUPD_PLATFORM_PC_BIOS_SERVICES_H_
#define LISTUPD_PLATFORM_PC_BIOS_SERVICES_H_

#include <cstdint>

// The interrupts of the PC and the numbers of the BIOS functions behind them, as a program loads
// them into AH (and AL or BL where a function has subfunctions). One home for every number that
// the BIOS, the run-time's console library and the console driver share.
namespace pc {

// Interrupt vectors.
inline constexpr uint8_t kVideoInterrupt = 0x10;      // video BIOS
inline constexpr uint8_t kEquipmentInterrupt = 0x11;  // equipment list in AX
inline constexpr uint8_t kKeyboardInterrupt = 0x16;   // keyboard BIOS
inline constexpr uint8_t kBreakInterrupt = 0x1B;      // raised by the BIOS on Ctrl-Break
inline constexpr uint8_t kDosIdleInterrupt = 0x28;    // DOS idle: background tasks may run

// INT 10h, function in AH.
inline constexpr uint8_t kVideoSetMode = 0x00;             // AL mode (bit 7: keep video memory)
inline constexpr uint8_t kVideoSetCursorShape = 0x01;      // CX shape
inline constexpr uint8_t kVideoSetCursor = 0x02;           // BH page, DX position
inline constexpr uint8_t kVideoReadCursor = 0x03;          // BH page -> DX position, CX shape
inline constexpr uint8_t kVideoSelectPage = 0x05;          // AL page
inline constexpr uint8_t kVideoScrollUp = 0x06;            // AL lines, BH attribute, CX/DX corners
inline constexpr uint8_t kVideoScrollDown = 0x07;          // the same, downwards
inline constexpr uint8_t kVideoReadCell = 0x08;            // BH page -> AH attribute, AL character
inline constexpr uint8_t kVideoWriteCells = 0x09;          // AL character, BL attribute, CX count
inline constexpr uint8_t kVideoTeletype = 0x0E;            // AL character, BL colour (graphics)
inline constexpr uint8_t kVideoGetMode = 0x0F;             // -> AL mode, AH columns, BH page
inline constexpr uint8_t kVideoFont = 0x11;                // AL subfunction
inline constexpr uint8_t kVideoFontLoad8x8 = 0x12;         //   AL: load the ROM 8x8 font
inline constexpr uint8_t kVideoAlternate = 0x12;           // BL subfunction
inline constexpr uint8_t kVideoEgaInformation = 0x10;      //   BL: EGA information
inline constexpr uint8_t kVideoAltPrintScreen = 0x20;      //   BL: alternate print-screen routine
inline constexpr uint8_t kVideoDisplayCombination = 0x1A;  // AL 00h read; AL comes back 1Ah
inline constexpr uint8_t kVideoShadowBuffer = 0xFE;        // a multitasker's buffer in ES:DI

// INT 16h, function in AH.
inline constexpr uint8_t kKeyRead = 0x00;
inline constexpr uint8_t kKeyStatus = 0x01;  // zero flag clear when a key waits
inline constexpr uint8_t kKeyShiftFlags = 0x02;
inline constexpr uint8_t kKeyReadEnhanced = 0x10;
inline constexpr uint8_t kKeyStatusEnhanced = 0x11;

}  // namespace pc

#endif  // LISTUPD_PLATFORM_PC_BIOS_SERVICES_H_
