// Statistics reports, server switches and the log upload, on top of DL_Request.
#pragma once

#include <map>
#include <string>
#include <vector>

// Reports one event ("a.b" field names become nested objects). batch false sends it at once;
// batch true gathers events and sends them 30 at a time; an empty event with batch true sends
// what is pending. Never blocks on the network.
void DL_Stat(std::map<std::string, std::string> event, bool batch);

// Server switches, read synchronously (up to two attempts of 5 s). False leaves `value` as it was.
bool DL_GetServiceVar(std::string code, std::string& value);
bool DL_GetServiceVar(std::string code, int& value);
bool DL_GetServiceVar(std::vector<std::string> keys, std::map<std::string, std::string>& values);

// Uploads a log text as a multipart form; the outcome is only logged.
void DL_UploadLog(std::string log, bool sync);

namespace dl::detail {
// The events waiting for the next batched send.
size_t PendingStatEvents();
// The boundary of a log upload: the fixed one, unless the log holds "--" and the fixed one.
std::string UploadBoundary(const std::string& log);
// A multipart boundary for `content`: `fixed`, unless the content holds "--" and `fixed`; then
// `fixed` with "_" and 16 random hex digits that the content does not hold.
std::string BoundaryFor(const std::string& fixed, const std::string& content);
}  // namespace dl::detail
