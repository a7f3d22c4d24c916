#pragma once
// How the system asks the program to end: SIGINT, SIGTERM and SIGHUP here; on Windows the console's control
// events (Ctrl-C and Ctrl-Break as SIGINT, the console's close, the user's logoff and the shutdown as SIGHUP
// and SIGTERM). What a request does is the program's decision: this layer holds the requests, ends the
// process at once while the program asks it to, and otherwise hands each request to one thread of its own.
#include <functional>
#include <string>

namespace Platform {

// One request as the system made it: never 0, which stands for none.
using EndRequest = int;

// Its name as the system calls it, for the texts that say why the program ends ("SIGTERM").
std::string endRequestName(EndRequest request);
// Ctrl-C at the terminal: the person there asked, not the system or another program.
bool isInterrupt(EndRequest request);
// The status of a program that ended at once on it, as a shell reports one that the request ended.
int endRequestExitStatus(EndRequest request);

// First thing in main, before any other thread is made: from here no request ends the process by the
// system's default, in the calling thread and every thread it makes; a request waits for the program.
void holdEndRequests();
// A request that came since holdEndRequests and is not yet taken: 0 without one. It stays where it is.
EndRequest pendingEndRequest();
// A pipe or terminal that went away must not end the program on the next line it is sent.
void ignoreClosedPipes();
// Until takeEndRequests: a request ends the process at once with its exit status, without any thread of
// this layer (a pending one does so now). The calling thread takes requests again (unheld), as the system
// would hand them to it.
void endAtOnceUntilTaken();
// From here every request goes to onRequest, called on a thread of this layer one request at a time; the
// calling thread holds them again first. onRequest may end the process or never return. Once only.
void takeEndRequests(std::function<void(EndRequest)> onRequest);

} // namespace Platform
