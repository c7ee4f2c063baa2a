#include "app/program_state.h"

ProgramState& Program() {
  static ProgramState* state = new ProgramState();
  return *state;
}
