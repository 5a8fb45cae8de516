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

}  // namespace zoru
