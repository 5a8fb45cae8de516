// The user data file "user.dat": entries of the section "root" that pages save about the
// logged-in user, each stored scrambled (XOR with one fixed byte, then Base64).
#pragma once

#include <optional>
#include <string>

namespace zoru {

struct UserInfo {
    std::string userId = "0";  // "0": no user (a guest)
    std::string nickname;
    std::string headUrl;
    std::string phone;
    std::string email;
};

// The same byte in every writer and reader of "user.dat"; files written with another do not read back.
inline constexpr unsigned char kUserDataScrambleByte = 0x5A;

// The current user id: the tool-parameter block's id, else "userId" of the stored record, else "0".
std::string GetUid();
UserInfo GetUserInfo();

// The stored form of one value and its reverse (no value when the text is not Base64).
std::string ScrambleUserData(const std::string& plain);
std::optional<std::string> UnscrambleUserData(const std::string& stored);
// The reverse that pages get: characters outside the Base64 alphabet are skipped, a lone last
// character yields no byte; whatever remains decodes.
std::string UnscrambleUserDataLenient(const std::string& stored);

// Reads and writes the entry "root/<key>" of "user.dat" in the stored form. The file is created
// owner-only; a value that does not unscramble reads as empty, or, lenient, as what decodes.
void SetUserData(const std::string& key, const std::string& value);
std::string GetUserData(const std::string& key, bool lenient = false);

}  // namespace zoru
