// Where the running program lies, for a host that finds what it installs
// beside itself (its plug-ins folder) rather than at a path fixed when it
// was built.
#pragma once

#include <string>

// The absolute path of the running program's executable, symbolic links
// resolved (a program started through a link finds the folder it was
// installed into); "" when the platform cannot tell.
std::string ProgramPath();
