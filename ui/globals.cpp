#include "ui/globals.h"

namespace app {

ProgramState Globals;

}  // namespace app
