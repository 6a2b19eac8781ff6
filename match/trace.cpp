#include "match/trace.h"

bool openTrace(const std::filesystem::path&, uint64_t, std::string&) { return true; }
void closeTrace() {}
bool tracing() { return false; }
void traceMatchStart(const Match&) {}
void traceFrame(const Match&, int64_t) {}
void traceMatchEnd(const Match&) {}
std::string traceState(const Match&) { return "{}"; }
