/*
 * Checks the Metrics key's text and sets path only for an empty text or for an absolute path whose
 * last part ends in .prom with something before the ending.
 */
#include "metrics/MetricsPath.h"

#include "text/Printable.h"

#include <string>

bool ParseMetricsPath(const CString& text, CString& path, CString& message) {
    path = "";
    const std::string value = text.Str();
    if (value.empty())
        return true;
    constexpr std::string_view ENDING = ".prom";
    const std::size_t slash = value.rfind('/');
    // The name is whatever follows the last slash, so "/var/lib/.prom" fails: its name is no
    // longer than the ending.
    const std::string name = slash == std::string::npos ? value : value.substr(slash + 1);
    // A relative path would depend on the directory the program was started in.
    if (value.front() != '/' || name.size() <= ENDING.size() ||
        name.compare(name.size() - ENDING.size(), ENDING.size(), ENDING) != 0) {
        message.Format(
            "Metrics \"%s\" is not an absolute path of a file ending in .prom: no metrics are written",
            Printable(value).c_str());
        return false;
    }
    path = text;
    return true;
}
