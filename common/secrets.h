// The secrets this process holds (the user's token, password, the machine's serial ids, the tokens
// of a session), kept so that the log can mask them by value, whatever form a line gives them.
// Each secret is searched with its base64 forms in one pass over a text (an Aho-Corasick automaton
// of their first bytes, rebuilt when a secret is added, the rest compared where those stand); URL
// and JSON escapes are undone by the caller (redact.cpp).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <boost/property_tree/ptree_fwd.hpp>

namespace zoru {

// Shorter values are not searched: a few letters or digits turn up in every other line, so a
// short value would mask ordinary text and tell a reader which texts it equals.
inline constexpr std::size_t kMinSecretBytes = 6;
// The program's own secrets (its token, the serial ids, each session's tokens and lent account)
// are kept whatever else is registered; past this many, far more than a process holds, the one
// registered longest ago goes.
inline constexpr std::size_t kMostOwnSecrets = 64;
// Values pages store under a secret's name are kept beside them, never in their place; past this
// many the oldest goes.
inline constexpr std::size_t kMostStoredSecrets = 32;
// A value is masked whole; of a longer one, only its first bytes are held.
inline constexpr std::size_t kMostSecretBytes = 64 << 10;
// A text that ends inside a secret is masked to its end once it holds this many of its first bytes
// (a shorter secret: all of it), so a masker cutting a text needs to look only this far past the cut.
inline constexpr std::size_t kSearchedSecretBytes = 32;

// Safe on any thread; registering a held value again keeps it as the newest.
void RegisterSecret(std::string_view value);
// A value a page stored under a secret's name.
void RegisterStoredSecret(std::string_view value);
// Each string member, at any depth, whose name is a secret's name (token, password, ...).
void RegisterSecretMembers(const boost::property_tree::ptree& tree);
// The same of a JSON text; nothing of a text that is not JSON.
void RegisterSecretMembers(std::string_view json);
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

}  // namespace detail

}  // namespace zoru
