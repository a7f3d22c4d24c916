#pragma once
// The process-wide listeners that hear every stylesheet error as "Stylesheet error: {0}:{1} - {2}".
#include <functional>
#include <string>

namespace Weft {

using StyleDiagnosticsListener = std::function<void(const std::string& text)>;

int addStyleDiagnosticsListener(StyleDiagnosticsListener listener);
void removeStyleDiagnosticsListener(int id);
// Formats and hands the message to every listener (and to the debug output).
void reportStyleDiagnostic(const std::string& sheet, int line, const std::string& message);
// Hands a finished text to every listener (and to the debug output).
void passStyleDiagnostic(const std::string& text);

} // namespace Weft
