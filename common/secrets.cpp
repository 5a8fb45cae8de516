#include "secrets.h"

#include <QByteArray>

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "text.h"

namespace zoru {

namespace {

// "openid" is the user's id on the cube platform, which that platform accepts as a credential;
// "encryption" is the login data of an account the service lends for a session. A "sessionId" here
// is the client's own label of a game session, no credential, and stays readable; a token written
// under that name is masked by its value.
constexpr std::string_view kSecretWords[] = {
    "token",  "password", "passwd",     "pwd",    "secret",     "authorization", "cookie",
    "serial", "openid",   "encryption", "ticket", "sessionkey", "session_key",   "credential"};
constexpr std::string_view kSerialIds[] = {"deviceid", "deviceid2", "mainboardid"};

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The places a secret stands as base64: inside a longer base64 text it may start at any of the
// three byte offsets of a group, and the characters it shares with its neighbours are left out.
std::vector<std::string> Base64Forms(std::string_view secret) {
    std::vector<std::string> forms;
    for (std::size_t offset = 0; offset < 3; ++offset) {
        // Character j holds bits [6j, 6j+6); only those wholly inside the secret are its own.
        const std::size_t first = (8 * offset + 5) / 6;
        const std::size_t last = 8 * (offset + secret.size()) / 6;
        if (last <= first || last - first < kMinSecretBytes) continue;
        QByteArray bytes(static_cast<qsizetype>(offset), '\0');
        bytes.append(secret.data(), static_cast<qsizetype>(secret.size()));
        for (const auto alphabet : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
            const QByteArray form = bytes.toBase64(alphabet).mid(static_cast<qsizetype>(first),
                                                                 static_cast<qsizetype>(last - first));
            if (forms.empty() || forms.back() != form.toStdString()) forms.push_back(form.toStdString());
        }
    }
    return forms;
}

// The automaton holds each form whole when it is short, else its first kSearchedBytes, and the text
// is compared with the whole form only where those stand.
constexpr std::size_t kSearchedBytes = kSearchedSecretBytes;

struct Automaton {
    std::array<std::uint8_t, 256> klass{};  // 0: a byte no pattern holds
    std::size_t classes = 1;
    std::vector<std::uint32_t> next;     // state * classes + class
    std::vector<std::uint32_t> longest;  // the longest whole form that ends in a state
    // The long forms whose first kSearchedBytes end in a state (a state kSearchedBytes deep):
    // indices into `long_lists`, -1 for none.
    std::vector<std::int32_t> long_at;
    std::vector<std::vector<std::uint32_t>> long_lists;
    std::vector<std::shared_ptr<const std::string>> long_forms;  // shared with the registry's
};

using Form = std::shared_ptr<const std::string>;

std::shared_ptr<const Automaton> BuildAutomaton(const std::vector<Form>& forms) {
    auto automaton = std::make_shared<Automaton>();
    Automaton& a = *automaton;
    for (const Form& form : forms)
        for (const char c : std::string_view(*form).substr(0, kSearchedBytes)) {
            auto& k = a.klass[static_cast<unsigned char>(c)];
            if (k == 0) k = static_cast<std::uint8_t>(a.classes++);
        }
    // The states are the distinct heads of the searched parts: counted first, so that the table is
    // made once (grown as it filled, it was copied whole at each doubling).
    std::vector<std::string_view> heads;
    heads.reserve(forms.size());
    for (const Form& form : forms) heads.push_back(std::string_view(*form).substr(0, kSearchedBytes));
    std::sort(heads.begin(), heads.end());
    std::size_t states = 1;
    for (std::size_t i = 0; i < heads.size(); ++i) {
        const std::string_view head = heads[i];
        const std::string_view before = i ? heads[i - 1] : std::string_view();
        const auto shared = std::mismatch(head.begin(), head.end(), before.begin(), before.end()).first;
        states += static_cast<std::size_t>(head.end() - shared);
    }
    constexpr std::uint32_t kNone = UINT32_MAX;
    const std::size_t width = a.classes;
    a.next.reserve(states * width);
    a.longest.reserve(states);
    a.long_at.reserve(states);
    a.next.assign(width, kNone);
    a.longest.assign(1, 0);
    a.long_at.assign(1, -1);
    for (const Form& form : forms) {
        const std::string_view searched = std::string_view(*form).substr(0, kSearchedBytes);
        std::uint32_t state = 0;
        for (const char c : searched) {
            std::uint32_t& to = a.next[state * width + a.klass[static_cast<unsigned char>(c)]];
            if (to == kNone) {
                to = static_cast<std::uint32_t>(a.longest.size());
                a.longest.push_back(0);
                a.long_at.push_back(-1);
                a.next.resize(a.next.size() + width, kNone);
            }
            state = a.next[state * width + a.klass[static_cast<unsigned char>(c)]];
        }
        if (form->size() == searched.size()) {
            a.longest[state] =
                std::max<std::uint32_t>(a.longest[state], static_cast<std::uint32_t>(form->size()));
            continue;
        }
        if (a.long_at[state] < 0) {
            a.long_at[state] = static_cast<std::int32_t>(a.long_lists.size());
            a.long_lists.emplace_back();
        }
        a.long_lists[static_cast<std::size_t>(a.long_at[state])].push_back(
            static_cast<std::uint32_t>(a.long_forms.size()));
        a.long_forms.push_back(form);
    }
    // Breadth first: a state's fallback is shallower, so it is complete when the state is reached.
    std::vector<std::uint32_t> fallback(a.longest.size(), 0);
    std::deque<std::uint32_t> queue;
    for (std::size_t c = 0; c < width; ++c) {
        std::uint32_t& to = a.next[c];
        if (to == kNone) {
            to = 0;
        } else {
            fallback[to] = 0;
            queue.push_back(to);
        }
    }
    while (!queue.empty()) {
        const std::uint32_t state = queue.front();
        queue.pop_front();
        a.longest[state] = std::max(a.longest[state], a.longest[fallback[state]]);
        for (std::size_t c = 0; c < width; ++c) {
            std::uint32_t& to = a.next[state * width + c];
            const std::uint32_t via = a.next[fallback[state] * width + c];
            if (to == kNone) {
                to = via;
            } else {
                fallback[to] = via;
                queue.push_back(to);
            }
        }
    }
    return automaton;
}

// The tiers are held apart, so that no number of values of a lower tier pushes out one of a higher
// one; a value is held in the highest tier that registered it, except that the login record keeps
// what it names whatever else holds it (each value is searched once).
struct Registry {
    std::mutex mutex;
    std::vector<std::string> fixed;                 // in the order registered, never pushed out
    std::array<std::string, kNamedSecrets> named;   // by NamedSecret, empty for none
    std::array<std::string, kNamedSecrets> before;  // the value each place held before its own
    std::vector<std::string> own;                   // least recently registered first
    std::vector<std::string> record;                // the login record's
    std::vector<std::string> pages;                 // oldest first
    std::shared_ptr<const Automaton> automaton;
    // Each held value's forms (itself and its base64 forms), made once: a search built again
    // makes only those of the values registered since.
    std::map<std::string, std::vector<Form>, std::less<>> forms_of;
    bool stale = false;  // the automaton is built again at the next search
    std::atomic<bool> any{false};
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // lives past every static that may still log
    return *registry;
}

// Called with the registry locked.
void Rebuild(Registry& r) {
    std::vector<Form> forms;
    std::map<std::string, std::vector<Form>, std::less<>> forms_of;
    std::vector<std::string> named(r.named.begin(), r.named.end());
    named.insert(named.end(), r.before.begin(), r.before.end());
    for (const auto* held : std::initializer_list<const std::vector<std::string>*>{&r.fixed, &named, &r.own,
                                                                                   &r.record, &r.pages})
        for (const std::string& secret : *held) {
            // A named value may stand in the fixed tier too; an empty place holds nothing.
            if (secret.empty() || forms_of.contains(secret)) continue;
            auto made = r.forms_of.extract(secret);
            if (made.empty()) {
                std::vector<Form> its{std::make_shared<const std::string>(secret)};
                for (std::string& form : Base64Forms(secret))
                    its.push_back(std::make_shared<const std::string>(std::move(form)));
                forms.insert(forms.end(), its.begin(), its.end());
                forms_of.emplace(secret, std::move(its));
            } else {
                forms.insert(forms.end(), made.mapped().begin(), made.mapped().end());
                forms_of.insert(std::move(made));
            }
        }
    r.forms_of = std::move(forms_of);  // a value no longer held leaves its forms
    r.automaton = forms.empty() ? nullptr : BuildAutomaton(forms);
    r.stale = false;
    r.any.store(r.automaton != nullptr, std::memory_order_release);
}

// Called with the registry locked after a tier changed.
void Changed(Registry& r) {
    r.stale = true;
    r.any.store(true, std::memory_order_release);
}

template <typename List>
bool Holds(const List& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Held by a named place, as its value or the one before.
bool HeldNamed(const Registry& r, std::string_view value) {
    return Holds(r.named, value) || Holds(r.before, value);
}

// Held by a tier above the replies' values.
bool HeldAbove(const Registry& r, std::string_view value) {
    return Holds(r.fixed, value) || HeldNamed(r, value);
}

// Removes `value` from `list`; whether it was there.
bool Remove(std::vector<std::string>& list, std::string_view value) {
    const auto found = std::find(list.begin(), list.end(), value);
    if (found == list.end()) return false;
    list.erase(found);
    return true;
}

// Keeps `value` as the newest of `list`, at most `most` long; whether the values changed.
bool KeepNewest(std::vector<std::string>& list, std::string_view value, std::size_t most) {
    const auto found = std::find(list.begin(), list.end(), value);
    if (found != list.end()) {
        std::rotate(found, found + 1, list.end());
        return false;
    }
    if (list.size() >= most) list.erase(list.begin());
    list.emplace_back(value);
    return true;
}

// The value as it is held, or nothing when it is too short to be searched.
std::optional<std::string_view> Searched(std::string_view value) {
    if (value.size() < kMinSecretBytes) return std::nullopt;
    return value.substr(0, kMostSecretBytes);
}

// Called with the registry locked.
void AddPageValue(Registry& r, std::string_view value) {
    if (HeldAbove(r, value) || Holds(r.own, value) || Holds(r.record, value)) return;
    if (KeepNewest(r.pages, value, kMostPageSecrets)) Changed(r);
}

// Nothing of a text that is not JSON is known to be a secret.
std::optional<boost::property_tree::ptree> JsonTree(std::string_view json) {
    boost::property_tree::ptree tree;
    try {
        ReadJsonTree(json, tree);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return tree;
}

// The string members, at any depth, whose name is a secret's name, in the tree's order.
void CollectSecretMembers(const boost::property_tree::ptree& tree, std::vector<std::string>& out) {
    for (const auto& [name, child] : tree) {
        if (child.empty()) {
            if (IsSecretName(name)) out.push_back(child.data());
        } else {
            CollectSecretMembers(child, out);
        }
    }
}

}  // namespace

bool IsSecretName(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) c = LowerAscii(c);
    for (const std::string_view word : kSecretWords)
        if (lower.find(word) != std::string::npos) return true;
    for (const std::string_view id : kSerialIds)
        if (lower == id) return true;
    return false;
}

void RegisterFixedSecret(std::string_view value) {
    const auto held = Searched(value);
    if (!held) return;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (Holds(r.fixed, *held)) return;
    if (r.fixed.size() >= kMostFixedSecrets) {
        if (HeldNamed(r, *held)) return;
        if (!Remove(r.record, *held)) Remove(r.pages, *held);
        if (KeepNewest(r.own, *held, kMostOwnSecrets)) Changed(r);
        return;
    }
    for (auto* lower : {&r.own, &r.record, &r.pages}) Remove(*lower, *held);
    r.fixed.emplace_back(*held);
    Changed(r);
}

void RegisterNamedSecret(NamedSecret which, std::string_view value) {
    const auto held = Searched(value);
    if (!held) return;  // "null", an empty field: the place keeps what it holds
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto at = static_cast<std::size_t>(which);
    std::string& place = r.named.at(at);
    if (place == *held) return;
    std::string replaced = std::exchange(place, std::string(*held));
    // A page or the service may echo the value replaced for as long as the new one: it stays beside
    // it. The one before that goes among the replies' values, for lines still under way.
    std::string older = std::exchange(r.before.at(at), std::move(replaced));
    // The login record keeps what it names, held there when this place holds another.
    for (auto* lower : {&r.own, &r.pages}) Remove(*lower, *held);
    if (!older.empty() && !HeldAbove(r, older)) KeepNewest(r.own, older, kMostOwnSecrets);
    Changed(r);
}

void RegisterSecret(std::string_view value) {
    const auto held = Searched(value);
    if (!held) return;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (HeldAbove(r, *held)) return;
    // The login record keeps what it names, whatever the replies' values push out.
    const bool moved = Remove(r.pages, *held);
    if (KeepNewest(r.own, *held, kMostOwnSecrets) || moved) Changed(r);
}

void RegisterPageSecret(std::string_view value) {
    const auto held = Searched(value);
    if (!held) return;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    AddPageValue(r, *held);
}

void RegisterSecretMembers(const boost::property_tree::ptree& tree,
                           std::initializer_list<NamedMember> named) {
    for (const NamedMember& member : named)
        if (const auto value = tree.get_optional<std::string>(member.path))
            RegisterNamedSecret(member.which, *value);
    std::vector<std::string> values;
    CollectSecretMembers(tree, values);
    for (const std::string& value : values) RegisterSecret(value);
}

void RegisterPageSecretMembers(const boost::property_tree::ptree& tree) {
    std::vector<std::string> values;
    CollectSecretMembers(tree, values);
    for (const std::string& value : values) RegisterPageSecret(value);
}

void RegisterPageSecretMembers(std::string_view json) {
    if (const auto tree = JsonTree(json)) RegisterPageSecretMembers(*tree);
}

void RegisterRecordSecretMembers(const boost::property_tree::ptree& tree) {
    std::vector<std::string> found;
    CollectSecretMembers(tree, found);
    // The record's tier holds its first members; the others are the pages' values.
    std::vector<std::string> record, rest;
    for (const std::string& value : found) {
        const auto held = Searched(value);
        if (!held || Holds(record, *held)) continue;
        (record.size() < kMostRecordSecrets ? record : rest).emplace_back(*held);
    }
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (record != r.record) {
        std::vector<std::string> replaced;
        replaced.swap(r.record);
        for (const std::string& value : record) {
            if (Holds(r.fixed, value)) continue;
            Remove(r.pages, value);
            r.record.push_back(value);
        }
        // A value of the replaced record may still be held where the page put it.
        for (const std::string& value : replaced) AddPageValue(r, value);
        Changed(r);
    }
    for (const std::string& value : rest) AddPageValue(r, value);
}

void RegisterRecordSecretMembers(std::string_view json) {
    if (const auto tree = JsonTree(json)) RegisterRecordSecretMembers(*tree);
}

std::size_t LongestSecret() {
    Registry& r = TheRegistry();
    if (!r.any.load(std::memory_order_acquire)) return 0;
    std::lock_guard<std::mutex> lock(r.mutex);
    std::size_t longest = 0;
    for (const auto* places : {&r.named, &r.before})
        for (const std::string& secret : *places) longest = std::max(longest, secret.size());
    for (const auto* held : {&r.fixed, &r.own, &r.record, &r.pages})
        for (const std::string& secret : *held) longest = std::max(longest, secret.size());
    return longest;
}

namespace detail {

void FindSecretValues(std::string_view text, const std::function<void(std::size_t, std::size_t)>& found) {
    Registry& r = TheRegistry();
    if (!r.any.load(std::memory_order_acquire)) return;
    std::shared_ptr<const Automaton> automaton;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.stale) Rebuild(r);
        automaton = r.automaton;
    }
    if (!automaton) return;
    const Automaton& a = *automaton;
    // Comparing with the long forms is bounded: past the budget a form's head counts as the form.
    std::size_t budget = 8 * text.size() + 4096;
    std::uint32_t state = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        state = a.next[state * a.classes + a.klass[static_cast<unsigned char>(text[i])]];
        // The longest match is enough: a shorter one ending here lies inside it.
        if (const std::uint32_t length = a.longest[state]) found(i + 1 - length, i + 1);
        if (a.long_at[state] < 0) continue;
        const std::size_t begin = i + 1 - kSearchedBytes;
        for (const std::uint32_t index : a.long_lists[static_cast<std::size_t>(a.long_at[state])]) {
            const std::string_view form = *a.long_forms[index];
            // A text that ends inside the form (an excerpt cut it) is masked to its end.
            const std::size_t end = std::min(text.size(), begin + form.size());
            const std::size_t compared = end - (i + 1);
            bool same = true;
            if (compared <= budget) {
                budget -= compared;
                same = text.substr(i + 1, compared) == form.substr(kSearchedBytes, compared);
            }
            if (same) found(begin, end);
        }
    }
}

void ForgetSecrets() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.fixed.clear();
    r.named.fill({});
    r.before.fill({});
    r.own.clear();
    r.record.clear();
    r.pages.clear();
    Rebuild(r);
}

void BuildSearchNow() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    Rebuild(r);
}

}  // namespace detail

}  // namespace zoru
