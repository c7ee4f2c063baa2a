/*
 * Keeps the process-wide pointer to the current machine, which it does not own, and provides the
 * default scroll, which packs its arguments into registers and raises INT 10h like a program's own
 * call.
 */
#include "platform/pc/machine.h"

#include "platform/pc/bios_services.h"

namespace pc {

namespace {
Machine* current_machine = nullptr;
}  // namespace

void Machine::VideoScroll(bool up, uint8_t lines, uint8_t attribute, uint16_t top_left,
                          uint16_t bottom_right) {
  Registers regs;
  regs.set_ah(up ? kVideoScrollUp : kVideoScrollDown);
  regs.set_al(lines);
  regs.set_bh(attribute);
  regs.cx = top_left;
  regs.dx = bottom_right;
  Interrupt(kVideoInterrupt, regs);
}

Machine& CurrentMachine() {
  return *current_machine;
}
void SetCurrentMachine(Machine* machine) {
  current_machine = machine;
}
bool HasCurrentMachine() {
  return current_machine != nullptr;
}

}  // namespace pc
