// Reads one medium section of the package configuration file: lines
// "key = value" or "key: value" under a header such as [FLASH]; headers and
// keys compare without regard to case, ';' starts a comment line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace volbake {

struct Section {
    std::string name;  // without brackets
    std::vector<std::pair<std::string, std::string>> keys;

    // The first value of a key; a key without a value counts as absent.
    std::optional<std::string> get(std::string_view key) const;
    // Every value of a key, in file order.
    std::vector<std::string> all(std::string_view key) const;
};

enum class ConfigStatus { Ok, CannotOpen, NoSection };

// `name` may be given with or without its brackets.
ConfigStatus readSection(const std::filesystem::path& file, std::string_view name, Section& section);

bool equalsNoCase(std::string_view a, std::string_view b);

}  // namespace volbake
