// Reading a platform description: errors that name the file and the entry,
// numbers given as JSON integers or as strings ("0x1F", "31"), objects with
// only known keys. Shared by the description's sections (processors, fabric,
// link training, memory).
#pragma once

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Platform.h"

namespace sim {

class DescReader {
 public:
  using json = nlohmann::json;

  explicit DescReader(std::string source) : source_(std::move(source)) {}

  [[noreturn]] void fail(const std::string& where, const std::string& message) const {
    throw PlatformError(source_ + ": " + (where.empty() ? "" : where + ": ") + message);
  }

  void only_keys(const json& j, const std::string& where, std::initializer_list<const char*> keys) const {
    if (!j.is_object()) fail(where, "expected an object");
    for (auto it = j.begin(); it != j.end(); ++it) {
      bool known = false;
      for (const char* k : keys) known = known || it.key() == k;
      if (!known) fail(where, "unknown key \"" + it.key() + "\"");
    }
  }

  // A number, given as a JSON integer or as a string "0x..." / decimal.
  u64 number(const json& j, const std::string& where, u64 max) const {
    u64 v = 0;
    if (j.is_number_unsigned()) {
      v = j.get<u64>();
    } else if (j.is_number_integer()) {
      fail(where, "negative value");
    } else if (j.is_string()) {
      v = parse_text(j.get<std::string>(), where);
    } else {
      fail(where, "expected a number or a string such as \"0x1F\"");
    }
    if (v > max) {
      std::ostringstream os;
      os << "value out of range (largest allowed 0x" << std::hex << std::uppercase << max << ")";
      fail(where, os.str());
    }
    return v;
  }

  u64 key_number(const std::string& key, const std::string& where, u64 max) const {
    return number(json(key), where + "." + key, max);
  }

  bool boolean(const json& j, const std::string& where) const {
    if (!j.is_boolean()) fail(where, "expected true or false");
    return j.get<bool>();
  }

  const std::string& source() const { return source_; }

 private:
  u64 parse_text(const std::string& s, const std::string& where) const {
    if (s.empty()) fail(where, "empty number");
    size_t used = 0;
    u64 v = 0;
    try {
      const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
      if (!hex && s.find_first_not_of("0123456789") != std::string::npos) throw std::invalid_argument("");
      v = std::stoull(s, &used, hex ? 16 : 10);
    } catch (const std::exception&) {
      fail(where, "\"" + s + "\" is not a number");
    }
    if (used != s.size() || s[0] == '-') fail(where, "\"" + s + "\" is not a number");
    return v;
  }

  std::string source_;
};

}  // namespace sim
