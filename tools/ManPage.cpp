// Writes the renderer's manual page: the template with its @PARAMETERS@ line
// replaced by one entry per parameter, so the page lists what the tool takes.
// Usage: vorl_man_page TEMPLATE OUTPUT

#include "ParameterListing.h"
#include "params/FactoryPresets.h"

#include <fstream>
#include <iostream>
#include <string>

namespace
{
// Hyphens in roff text must be escaped to stay hyphens (High\-pass).
std::string roff (const std::string& text)
{
    std::string escaped;
    for (const char c : text)
        escaped += c == '-' ? std::string ("\\-") : std::string (1, c);
    return escaped;
}

void writeParameters (std::ostream& out)
{
    for (const auto& row : vorl::params::table)
    {
        out << ".TP\n.B " << row.id << "\n"
            << roff (row.name) << ": " << roff (vorl::render::valuesText (row)) << "; default "
            << roff (vorl::render::defaultText (row)) << ".\n";
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: vorl_man_page TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in (argv[1]);
    std::ofstream out (argv[2]);
    if (!in || !out)
    {
        std::cerr << "vorl_man_page: cannot open " << (!in ? argv[1] : argv[2]) << "\n";
        return 2;
    }

    bool replaced = false;
    for (std::string line; std::getline (in, line);)
    {
        if (line == "@PARAMETERS@")
        {
            writeParameters (out);
            replaced = true;
        }
        else if (line == "@PRESETS@")
        {
            for (const auto& preset : vorl::params::factoryPresets)
                out << ".IP \\(bu 2\n" << roff (preset.name) << "\n";
        }
        else
            out << line << "\n";
    }
    if (!replaced)
    {
        std::cerr << "vorl_man_page: no @PARAMETERS@ line in " << argv[1] << "\n";
        return 2;
    }
    return out ? 0 : 2;
}
