#include "secrets.h"

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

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

// The automaton's states are bounded, so that its table stays small whatever is registered.
constexpr std::size_t kMostStates = 32768;

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The places a secret stands as base64: inside a longer base64 text it may start at any of the
// three byte offsets of a group, and the characters it shares with its neighbours are left out.
std::vector<std::string> Base64Forms(std::string_view secret) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::string> forms;
    for (std::size_t offset = 0; offset < 3; ++offset) {
        std::string bytes(offset, '\0');
        bytes.append(secret);
        std::string encoded;
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
            if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
            if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
            for (int k = 0; k < 4; ++k) encoded += kAlphabet[(group >> (18 - 6 * k)) & 0x3F];
        }
        // Character j holds bits [6j, 6j+6); only those wholly inside the secret are its own.
        const std::size_t first = (8 * offset + 5) / 6;
        const std::size_t last = 8 * (offset + secret.size()) / 6;
        if (last <= first || last - first < kMinSecretBytes) continue;
        std::string form = encoded.substr(first, last - first);
        forms.push_back(form);
        std::replace(form.begin(), form.end(), '+', '-');
        std::replace(form.begin(), form.end(), '/', '_');
        if (form != forms.back()) forms.push_back(form);
    }
    return forms;
}

struct Automaton {
    std::array<std::uint8_t, 256> klass{};  // 0: a byte no pattern holds
    std::size_t classes = 1;
    std::vector<std::uint32_t> next;     // state * classes + class
    std::vector<std::uint32_t> longest;  // the longest pattern that ends in a state
};

std::shared_ptr<const Automaton> BuildAutomaton(const std::vector<std::string>& patterns) {
    auto automaton = std::make_shared<Automaton>();
    Automaton& a = *automaton;
    for (const std::string& pattern : patterns)
        for (const char c : pattern) {
            auto& k = a.klass[static_cast<unsigned char>(c)];
            if (k == 0) k = static_cast<std::uint8_t>(a.classes++);
        }
    constexpr std::uint32_t kNone = UINT32_MAX;
    const std::size_t width = a.classes;
    a.next.assign(width, kNone);
    a.longest.assign(1, 0);
    for (const std::string& pattern : patterns) {
        std::uint32_t state = 0;
        for (const char c : pattern) {
            std::uint32_t& to = a.next[state * width + a.klass[static_cast<unsigned char>(c)]];
            if (to == kNone) {
                to = static_cast<std::uint32_t>(a.longest.size());
                a.longest.push_back(0);
                a.next.resize(a.next.size() + width, kNone);
            }
            state = a.next[state * width + a.klass[static_cast<unsigned char>(c)]];
        }
        a.longest[state] =
            std::max<std::uint32_t>(a.longest[state], static_cast<std::uint32_t>(pattern.size()));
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

struct Registry {
    std::mutex mutex;
    std::vector<std::string> secrets;  // oldest first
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
    std::vector<std::string> patterns;
    std::size_t states = 1;
    // The newest secrets are kept when the table would grow past its bound.
    for (auto it = r.secrets.rbegin(); it != r.secrets.rend(); ++it) {
        std::vector<std::string> forms = Base64Forms(*it);
        forms.push_back(*it);
        std::size_t cost = 0;
        for (const std::string& form : forms) cost += form.size();
        if (states + cost > kMostStates) {
            r.secrets.erase(r.secrets.begin(), it.base());
            break;
        }
        states += cost;
        for (std::string& form : forms) patterns.push_back(std::move(form));
    }
    r.longest = 0;
    for (const std::string& secret : r.secrets) r.longest = std::max(r.longest, secret.size());
    r.automaton = patterns.empty() ? nullptr : BuildAutomaton(patterns);
    r.any.store(r.automaton != nullptr, std::memory_order_release);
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
    if (std::find(r.secrets.begin(), r.secrets.end(), value) != r.secrets.end()) return;
    if (r.secrets.size() >= kMostSecrets) r.secrets.erase(r.secrets.begin());
    r.secrets.emplace_back(value);
    Rebuild(r);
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
    std::uint32_t state = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        state = a.next[state * a.classes + a.klass[static_cast<unsigned char>(text[i])]];
        // The longest match is enough: a shorter one ending here lies inside it.
        if (const std::uint32_t length = a.longest[state]) found(i + 1 - length, i + 1);
    }
}

void ForgetSecrets() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.secrets.clear();
    Rebuild(r);
}

}  // namespace detail

}  // namespace zoru
