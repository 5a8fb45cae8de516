// Host names and ports of the service. The production names are placeholders until packaging
// sets the real ones; test mode talks to the local stand-in on 127.0.0.1.
#pragma once

namespace zoru {

inline constexpr const char* kApiHost = "api.nubilo.example";
inline constexpr const char* kWebHost = "www.nubilo.example";
inline constexpr const char* kTestApiHost = "127.0.0.1";
inline constexpr const char* kTestWebHost = "127.0.0.1";
inline constexpr int kApiPort = 8089;
inline constexpr int kTestWebPort = 8091;

// The download host serves game packages and the speed test's bandwidth file over HTTPS. In test
// mode the stand-in serves them over plain HTTP on the same port: certificates are always verified
// and no test certificate authority belongs on a user's machine.
inline constexpr const char* kDownloadHost = "download.nubilo.example";
inline constexpr const char* kTestDownloadHost = "127.0.0.1";
inline constexpr int kDownloadPort = 8443;
// An outside public host that answers ping, for the latency of the speed test.
inline constexpr const char* kLatencyHost = "www.public-ping.example";
inline constexpr const char* kTestLatencyHost = "127.0.0.1";

// The passport pages (login and logout) are always https. In test mode the stand-in serves them
// with its own test certificate, the only one the web shell lets through (its fingerprint).
inline constexpr const char* kPassportHost = "passport.nubilo.example";
inline constexpr const char* kTestPassportHost = "127.0.0.1";
inline constexpr int kPassportPort = 443;
inline constexpr int kTestPassportPort = 8096;
// The service's login callback that the passport login page returns to.
inline constexpr const char* kLoginCallbackHost = "login.nubilo.example";
inline constexpr int kLoginCallbackPort = 8088;

}  // namespace zoru
