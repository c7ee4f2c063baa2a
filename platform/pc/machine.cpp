#include "platform/pc/machine.h"

namespace pc {

namespace {
Machine* current_machine = nullptr;
}  // namespace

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
