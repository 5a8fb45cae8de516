// The secrets this process holds (the user's token, password, the machine's serial ids, the tokens
// of a session), kept so that the log can mask them by value, whatever form a line gives them.
// Each secret is searched with its base64 forms in one pass over a text (an Aho-Corasick automaton
// of their first bytes, built again at the first search after a change, the rest compared where
// those stand); URL and JSON escapes are undone by the caller (redact.cpp).
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include <boost/property_tree/ptree_fwd.hpp>

namespace zoru {

// Shorter values are not searched: a few letters or digits turn up in every other line, so a
// short value would mask ordinary text and tell a reader which texts it equals.
inline constexpr std::size_t kMinSecretBytes = 6;
// The machine's serial ids, registered once: never pushed out by anything. Past this many, far
// more than a process has, a value is held among the replies' values.
inline constexpr std::size_t kMostFixedSecrets = 8;
// The secrets the program names as its own, each in a place of its own that holds its newest
// value and the one it replaced (a page or the service may still echo that one): nothing else
// registered pushes either out. The value before those goes among the replies' values, for the
// lines still under way that carry it.
enum class NamedSecret {
    UserToken,  // the user's token on the service
    VrToken,    // the session's tokens: the VR provider's, the chuanqi token, the cube open id
    ChuanqiToken,
    CubeOpenId,
    LentAccount,  // the game account the service lends for the session, and its credentials
    LentPassword,
    LentSerial,
    LentLoginData,
};
inline constexpr std::size_t kNamedSecrets = 8;
static_assert(static_cast<std::size_t>(NamedSecret::LentLoginData) + 1 == kNamedSecrets);
// The other values the program's own sources give under a secret's name (a reply's members);
// past this many the one registered longest ago goes. Nothing a page hands over is held here.
inline constexpr std::size_t kMostOwnSecrets = 64;
// The secret members of the login record a page saved, held while it is the record; of a record
// with more, the first this many.
inline constexpr std::size_t kMostRecordSecrets = 16;
// The other values pages hand over under a secret's name (stored values, the helper tool's
// password, a start record's tokens, a replaced login record's); past this many the oldest goes.
inline constexpr std::size_t kMostPageSecrets = 32;
// A value is masked whole; of a longer one, only its first bytes are held.
inline constexpr std::size_t kMostSecretBytes = 64 << 10;
// A text that ends inside a secret is masked to its end once it holds this many of its first bytes
// (a shorter secret: all of it), so a masker cutting a text needs to look only this far past the cut.
inline constexpr std::size_t kSearchedSecretBytes = 32;

// Each tier is held apart, so that no number of values of a lower one pushes out one of a higher
// one. Safe on any thread and cheap: the search is built again at the next mask, once for all the
// values registered since. Registering a held value again keeps it as the newest of its tier.
void RegisterFixedSecret(std::string_view value);
void RegisterNamedSecret(NamedSecret which, std::string_view value);
void RegisterSecret(std::string_view value);
void RegisterPageSecret(std::string_view value);
// A member of a reply that the program takes as one of its named secrets.
struct NamedMember {
    const char* path;  // dotted, as the reply is read
    NamedSecret which;
};
// Each string member, at any depth, whose name is a secret's name (token, password, ...): of a
// text from the program's own sources, and of one a page handed over. Nothing of a text that is not
// JSON. Of a reply, the members at `named` go to their places first, before any line can carry
// them, and the others among the replies' values.
void RegisterSecretMembers(const boost::property_tree::ptree& tree,
                           std::initializer_list<NamedMember> named = {});
void RegisterPageSecretMembers(const boost::property_tree::ptree& tree);
void RegisterPageSecretMembers(std::string_view json);
// The login record's secret members, in place of the previous record's (whose values are kept as
// pages' values).
void RegisterRecordSecretMembers(const boost::property_tree::ptree& tree);
void RegisterRecordSecretMembers(std::string_view json);
// Whether a field, header or member of this name holds a secret.
bool IsSecretName(std::string_view name);
// The length of the longest secret held (0 when none is).
std::size_t LongestSecret();

namespace detail {

// Calls `found(begin, end)` for each place of `text` where a registered secret, or one of its
// base64 forms, stands; places may overlap. Linear in the text's length.
void FindSecretValues(std::string_view text, const std::function<void(std::size_t, std::size_t)>& found);
// Used by tests: forget every secret.
void ForgetSecrets();
// Used by the benchmarks: build the search now, as a registration that built it itself would.
void BuildSearchNow();

}  // namespace detail

}  // namespace zoru
