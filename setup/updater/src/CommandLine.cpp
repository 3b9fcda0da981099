/*
 * Joins the arguments after the program name with single blanks and returns the text between the
 * first two "|"; with fewer than two "|" there is no result.
 */
#include "CommandLine.h"

std::optional<std::string> UpgradeDirArgument(int argc, const char* const* argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    const size_t first = line.find('|');
    if (first == std::string::npos)
        return std::nullopt;
    const size_t second = line.find('|', first + 1);
    if (second == std::string::npos)
        return std::nullopt;
    // For "a |/tmp/up| b", first is 2 and second is 10, so substr(3, 7) gives "/tmp/up".
    return line.substr(first + 1, second - first - 1);
}
