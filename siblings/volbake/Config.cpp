/*
 * Reads one section of an INI-style file. Each line is split at its first '=' or ':' into a
 * trimmed key and value. The pairs under the header that matches `name` in any ASCII case are kept
 * in file order. Reading stops at the next header, so only the first section of that name counts.
 * get and all skip pairs whose value is empty.
 */
#include "Config.h"

#include <fstream>

namespace volbake {

namespace {

constexpr size_t MAX_LINE = 8191;

// A string of only blanks and line ends gives an empty view.
std::string_view trim(std::string_view s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace

// Only A-Z are folded, so every other byte must match exactly.
bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::optional<std::string> Section::get(std::string_view key) const
{
    for (auto& [k, v] : keys)
        if (equalsNoCase(k, key) && !v.empty())
            return v;
    return std::nullopt;
}

std::vector<std::string> Section::all(std::string_view key) const
{
    std::vector<std::string> values;
    for (auto& [k, v] : keys)
        if (equalsNoCase(k, key) && !v.empty())
            values.push_back(v);
    return values;
}

ConfigStatus readSection(const std::filesystem::path& file, std::string_view name, Section& section)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return ConfigStatus::CannotOpen;
    std::string header = name.starts_with('[') ? std::string(name) : "[" + std::string(name) + "]";
    section = Section{};
    section.name = header.substr(1, header.size() - 2);

    bool inside = false, found = false;
    std::string line;
    while (std::getline(in, line)) {
        // Longer lines are taken as several lines.
        for (size_t at = 0; at < line.size() || at == 0; at += MAX_LINE) {
            std::string_view piece = std::string_view(line).substr(at, MAX_LINE);
            // On an all-blank piece, min turns npos into the piece's size, which leaves it empty.
            piece = piece.substr(std::min(piece.size(), piece.find_first_not_of(" \t")));
            size_t sep = piece.find_first_of("=:");
            std::string_view token = trim(piece.substr(0, sep));
            if (token.empty())
                continue;
            if (token.starts_with('[')) {
                // The first header after the section ends it, even one with the same name.
                if (inside)
                    return ConfigStatus::Ok;
                inside = equalsNoCase(token, header);
                found = found || inside;
                continue;
            }
            if (!inside || token.starts_with(';'))
                continue;
            // A key with no separator is stored with an empty value, which get and all treat as
            // absent.
            std::string_view value = sep == std::string_view::npos ? std::string_view{} : trim(piece.substr(sep + 1));
            section.keys.emplace_back(std::string(token), std::string(value));
        }
    }
    // A section that is present but empty still gives Ok.
    return found ? ConfigStatus::Ok : ConfigStatus::NoSection;
}

}  // namespace volbake
