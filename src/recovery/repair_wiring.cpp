#include "core/errors.h"
#include "recovery/program.h"

namespace KezaLauncherRecovery {

// The real collaborators of the flow arrive with their own changes; until
// then the tool says so rather than pretend to repair.
bool Program::Repair(const std::string&, Installation&, bool) {
  throw Keza::Core::IoError("此版本尚不包含修复流程。");
}

}  // namespace KezaLauncherRecovery
