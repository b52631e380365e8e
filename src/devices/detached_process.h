// Starting a helper program that outlives the call: no shell, no terminal, not waited for.
#ifndef DVSECDOC_DEVICES_DETACHED_PROCESS_H_
#define DVSECDOC_DEVICES_DETACHED_PROCESS_H_

#include <string>
#include <vector>

namespace dv {

// Runs the program at `path` with the argument vector `arguments` (argv[0] first) in a
// session of its own, standard input and output on /dev/null and no descriptor of this
// process beyond them, then returns without waiting for it (it leaves no zombie behind).
// True when the program was handed to the system; false when a fork failed or an argument
// holds a NUL. Whether the program then starts is not reported.
bool SpawnDetached(const std::string& path, const std::vector<std::string>& arguments);

}  // namespace dv

#endif  // DVSECDOC_DEVICES_DETACHED_PROCESS_H_
