// The launcher's calls to the service for tokens, speed reports and switches, and small file
// and timing helpers.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <string>

class QTimer;

namespace service {

// Adds the user's service token to the page's login data (a JSON object), in place, and
// returns the new text; the text is left as it was when the token request fails. Throws
// boost::property_tree::ptree_error for a reply or login data that does not parse.
QString AddTokenToJson(QString& json);

// The speed report's body: indented JSON whose values are all strings.
std::string SpeedReportBody(int velocity_type, int game_id, const std::string& invitation_code,
                            int average_speed, int latency, double loss_rate);
// The speed report's time limit, of each of its two attempts.
inline constexpr int kSpeedReportTimeout = 30;
// Sends a speed report; the reply is only logged. With a `place` (HeldPlace, report.h) taken in a
// bound of the caller's, the report holds it until answered; without one it is one of the pages'
// reports, dropped while kPageReportsInFlight of them are in flight.
void ReportSpeed(int velocity_type, const std::string& uid, int game_id, const std::string& invitation_code,
                 const std::string& route, int average_speed, int latency, double loss_rate,
                 std::shared_ptr<const void> place = {});

// A server switch's value; false (value untouched) when the request fails. Throw
// boost::property_tree::ptree_error for a reply without a usable value.
bool GetServiceIntVar(const std::string& key, int& value);
bool GetServiceStringVar(const std::string& key, std::string& value);

// The raw 16-byte MD5 digest of a file; empty when it cannot be read whole.
QByteArray GetFileMd5(const QString& path);

// Deletes a folder with everything visible in it; true when nothing exists at the path any
// more. Links are removed themselves, never followed, and nothing above the folder is touched.
bool DeleteDirectory(const QString& path);

// Waits while the application keeps handling its events.
void Sleep(int ms);

// Counts clicks that follow each other within 2 s; the count drops to 0 2 s after the last.
class ClickCounter : public QObject {
    Q_OBJECT

public:
    explicit ClickCounter(QObject* parent = nullptr) : QObject(parent) {}
    void Click();
    int count() const { return count_; }

private:
    int count_ = 0;
    QTimer* timer_ = nullptr;
};

}  // namespace service
