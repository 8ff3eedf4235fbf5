// A user's name from the user database.
// - NameOfUser: the name as the database holds it (bytes, not checked), or
//   nothing where the user has none or the lookup failed; the lookup may ask
//   a directory service, so callers that ask often keep what they learnt.
// - UserNameOrNumber: that name as text, or the number where there is none.
#pragma once

#include <QString>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/types.h>
#include <vector>

inline std::optional<std::string> NameOfUser(uid_t uid)
{
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return std::string(found->pw_name);
  return std::nullopt;
}

inline QString UserNameOrNumber(uid_t uid)
{
  const std::optional<std::string> name = NameOfUser(uid);
  return name ? QString::fromLocal8Bit(name->c_str()) : QString::number(uid);
}
