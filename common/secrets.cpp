#include "secrets.h"

#include <QByteArray>

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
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
    std::vector<std::string> long_forms;
};

std::shared_ptr<const Automaton> BuildAutomaton(const std::vector<std::string>& forms) {
    auto automaton = std::make_shared<Automaton>();
    Automaton& a = *automaton;
    for (const std::string& form : forms)
        for (const char c : std::string_view(form).substr(0, kSearchedBytes)) {
            auto& k = a.klass[static_cast<unsigned char>(c)];
            if (k == 0) k = static_cast<std::uint8_t>(a.classes++);
        }
    constexpr std::uint32_t kNone = UINT32_MAX;
    const std::size_t width = a.classes;
    a.next.assign(width, kNone);
    a.longest.assign(1, 0);
    a.long_at.assign(1, -1);
    for (const std::string& form : forms) {
        const std::string_view searched = std::string_view(form).substr(0, kSearchedBytes);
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
        if (form.size() == searched.size()) {
            a.longest[state] =
                std::max<std::uint32_t>(a.longest[state], static_cast<std::uint32_t>(form.size()));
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

// The program's own secrets and the values pages stored under a secret's name are held apart, so
// that no number of stored values pushes out one of the program's.
struct Registry {
    std::mutex mutex;
    std::vector<std::string> own;     // least recently registered first
    std::vector<std::string> stored;  // oldest first
    std::shared_ptr<const Automaton> automaton;
    std::size_t longest = 0;
    std::atomic<bool> any{false};
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // lives past every static that may still log
    return *registry;
}

// Called with the registry locked.
void Rebuild(Registry& r) {
    std::vector<std::string> forms;
    r.longest = 0;
    for (const auto* held : {&r.own, &r.stored})
        for (const std::string& secret : *held) {
            forms.push_back(secret);
            for (std::string& form : Base64Forms(secret)) forms.push_back(std::move(form));
            r.longest = std::max(r.longest, secret.size());
        }
    r.automaton = forms.empty() ? nullptr : BuildAutomaton(forms);
    r.any.store(r.automaton != nullptr, std::memory_order_release);
}

// Keeps `value` as the newest of `list`, at most `most` long; whether the forms changed.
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

void RegisterSecret(std::string_view value) {
    if (value.size() < kMinSecretBytes) return;
    value = value.substr(0, kMostSecretBytes);
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto stored = std::find(r.stored.begin(), r.stored.end(), value);
    const bool was_stored = stored != r.stored.end();
    if (was_stored) r.stored.erase(stored);
    if (KeepNewest(r.own, value, kMostOwnSecrets) || was_stored) Rebuild(r);
}

void RegisterStoredSecret(std::string_view value) {
    if (value.size() < kMinSecretBytes) return;
    value = value.substr(0, kMostSecretBytes);
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (std::find(r.own.begin(), r.own.end(), value) != r.own.end()) return;
    if (KeepNewest(r.stored, value, kMostStoredSecrets)) Rebuild(r);
}

void RegisterSecretMembers(const boost::property_tree::ptree& tree) {
    for (const auto& [name, child] : tree) {
        if (child.empty()) {
            if (IsSecretName(name)) RegisterSecret(child.data());
        } else {
            RegisterSecretMembers(child);
        }
    }
}

void RegisterSecretMembers(std::string_view json) {
    boost::property_tree::ptree tree;
    try {
        ReadJsonTree(json, tree);
    } catch (const std::exception&) {
        return;  // nothing of it is known to be a secret
    }
    RegisterSecretMembers(tree);
}

std::size_t LongestSecret() {
    Registry& r = TheRegistry();
    if (!r.any.load(std::memory_order_acquire)) return 0;
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.longest;
}

namespace detail {

void FindSecretValues(std::string_view text, const std::function<void(std::size_t, std::size_t)>& found) {
    Registry& r = TheRegistry();
    if (!r.any.load(std::memory_order_acquire)) return;
    std::shared_ptr<const Automaton> automaton;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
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
            const std::string_view form = a.long_forms[index];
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
    r.own.clear();
    r.stored.clear();
    Rebuild(r);
}

}  // namespace detail

}  // namespace zoru
