#pragma once
// The hardware layer's levelled trace. Level 1 is a diagnostic, 2 and 3 are errors. A message is made only
// when the threshold (2 at start) is at most its level; level-1 messages also need their channel enabled.
#include <cstdio>
#include <string>

namespace HWL2 {

void setTraceThreshold(int level);
int traceThreshold();
void enableTraceChannel(const std::string& channel, bool on = true);
bool traceChannelEnabled(const std::string& channel);
// The stream that produced messages are written to (none by default). The caller keeps it open.
void setTraceStream(std::FILE* stream);

// printf-style; the message goes to the stream if one is set, and always to the debug output.
void trace(int level, const char* channel, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The detail support needs to tell a bad unit from a bad cable (the unit's identity, its DFU state changes,
// the waits and what each took). Nobody reads it unless a support log is being kept, so it is made only
// while a DetailListener lives: the write path formats nothing for nobody.
bool detailWanted();
// printf-style; to the debug output (channel hwl2) when detail is wanted, else nothing.
void detail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Held by whoever keeps a support log (one per update being recorded; several may overlap).
class DetailListener {
public:
    DetailListener();
    ~DetailListener();
    DetailListener(const DetailListener&) = delete;
    DetailListener& operator=(const DetailListener&) = delete;
};

} // namespace HWL2
