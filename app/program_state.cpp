/*
 * Creates the process's one state on first use and never destroys it.
 */
#include "app/program_state.h"

namespace app {

ProgramState& Program() {
  static ProgramState* state = new ProgramState();
  return *state;
}

}  // namespace app
