// The secrets this process holds (the user's token, password, the machine's serial ids, the tokens
// of a session), kept so that the log can mask them by value, whatever form a line gives them.
// Each secret is searched with its base64 forms in one pass over a text (an Aho-Corasick automaton,
// rebuilt when a secret is added); URL and JSON escapes are undone by the caller (redact.cpp).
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
// The most secrets held at once; a new one beyond it drops the oldest.
inline constexpr std::size_t kMostSecrets = 32;
// Of a longer value only its first bytes are searched.
inline constexpr std::size_t kMostSecretBytes = 1024;

// Safe on any thread; registering the same value again costs a lookup.
void RegisterSecret(std::string_view value);
// Each string member, at any depth, whose name is a secret's name (token, password, ...).
void RegisterSecretMembers(const boost::property_tree::ptree& tree);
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
