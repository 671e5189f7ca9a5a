// Monthly trace file "Logs//ZentripReciverLog_YYYYMM.txt" under the current directory. Outside
// a call each line is opened, appended and closed; during a call (TraceCallScope) the file stays
// open and each line is flushed to it before WriteTrace returns. A missing "Logs" folder is the
// host's way of turning tracing off, so the folder is never created here.
#pragma once

#include <atomic>
#include <ctime>
#include <string>

namespace zt {

// The value that marks a trace line without a number.
constexpr int traceLevel = 1024;

// Set by terminal initialisation (device code 5596); echoes terminal library text to stdout.
extern std::atomic<bool> debugEcho;

// Appends one line: "[%m/%d/%Y %X][ZTINGENICO] " + message (+ " " + value unless traceLevel)
// + "\r". Card numbers in the message are masked first.
void WriteTrace(const std::string& message, int value = traceLevel);

// Keeps the trace file open from construction to destruction: the lines of one call then cost a
// write each instead of an open, a write and a close. Every line still reaches the file before
// WriteTrace returns, so a crash loses none that was written. Scopes nest; the file is closed
// when the outermost ends. The entry members that own a whole call hold one.
class TraceCallScope {
 public:
  TraceCallScope();
  ~TraceCallScope();
  TraceCallScope(const TraceCallScope&) = delete;
  TraceCallScope& operator=(const TraceCallScope&) = delete;
};

// File name for a line written at local time `local`.
std::string TraceFileName(const std::tm& local);
// The line as written (without masking), for local time `local`.
std::string FormatTraceLine(const std::tm& local, const std::string& message, int value);

// Replaces the middle digits of every run of 13 to 19 digits that passes the Luhn check, so
// that only the first six and last four stay visible.
std::string MaskCardNumbers(const std::string& text);

// Log sink for the terminal layer: when debugEcho is set, prints the text to stdout (bytes
// other than printable ones, 7, 9 and 10 as "<%02X>") and writes it as one trace line.
void TerminalLogSink(const char* text);
// The console form of the echo (exposed for tests).
std::string EchoForm(const std::string& text);

}  // namespace zt
