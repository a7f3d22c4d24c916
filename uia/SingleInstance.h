#pragma once
#include <string>
#include <vector>

namespace UIA {

// The check behind AppModule::singleInstanceCheck; args are the process's arguments, program first.
// The first call fixes the instance name; the answer is worked out once per process.
bool checkSingleInstance(const std::string& instanceName, int mode, const std::vector<std::string>& args);
// Ends this process's instance marker (at toolkit shutdown).
void endSingleInstance();
// The arguments of this process, program first, as the system holds them.
std::vector<std::string> processArguments();

} // namespace UIA
