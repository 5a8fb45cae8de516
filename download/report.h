// Statistics reports, server switches and the log upload, on top of DL_Request.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "download.h"

class QSemaphore;

// Reports one event ("a.b" field names become nested objects). batch false sends it at once;
// batch true gathers events and sends them 30 at a time; an empty event with batch true sends
// what is pending. Never blocks on the network.
void DL_Stat(std::map<std::string, std::string> event, bool batch);

// Reports that pages' events cause, in flight at once over the whole program: a page calling in a
// loop while the service is slow cannot start a thread and a request per call.
inline constexpr int kPageReportsInFlight = 4;

// Sends a report that a page's event causes (asynchronously, as DL_Request does), unless
// kPageReportsInFlight such reports are still in flight: then it is dropped, and the drops are
// counted in the pages' log lines. False when dropped. A report is in flight until its result
// has been delivered (or dropped by the library).
bool DL_PageReport(DownloadRequest request, const char* what);

// A place in a bound of its own, given back when the last copy goes.
using HeldPlace = std::shared_ptr<const void>;
// One of `places`, or none when they are all taken.
HeldPlace DL_TakePlace(QSemaphore& places);
// Sends a page's report that took its place beforehand, in a bound of its own: it is never dropped,
// and the place is held until the report's result has been delivered (or dropped by the library).
void DL_PageReport(DownloadRequest request, HeldPlace place);
// DL_Stat's immediate form for an event a page's call caused, under the same bound.
bool DL_PageStat(std::map<std::string, std::string> event);

// Server switches, read synchronously (up to two attempts of 5 s). False leaves `value` as it was.
bool DL_GetServiceVar(std::string code, std::string& value);
bool DL_GetServiceVar(std::string code, int& value);
bool DL_GetServiceVar(std::vector<std::string> keys, std::map<std::string, std::string>& values);

// Uploads a log text as a multipart form; the outcome is only logged.
void DL_UploadLog(std::string log, bool sync);

namespace dl::detail {
// Page reports in flight now, and dropped since the process started.
int PageReportsInFlight();
std::uint64_t DroppedPageReports();
// The events waiting for the next batched send.
size_t PendingStatEvents();
// The boundary of a log upload: the fixed one, unless the log holds "--" and the fixed one.
std::string UploadBoundary(const std::string& log);
// A multipart boundary for `content`: `fixed`, unless the content holds "--" and `fixed`; then
// `fixed` with "_" and 16 random hex digits that the content does not hold.
std::string BoundaryFor(const std::string& fixed, const std::string& content);
}  // namespace dl::detail
