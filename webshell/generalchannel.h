// The base of every bridge object that pages reach as "mychannel": the calls every page shares.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>

#include "page_openings.h"

class QWebEngineView;

// Values of private keys ending in "/quenn" are stored XORed with this byte, then Base64; the
// player's reader of these keys uses the same byte.
inline constexpr unsigned char kQuennScrambleByte = 0x6B;

// Scrambled stored form of a "/quenn" value, and back.
std::string ScrambleQuenn(const std::string& value);
std::string UnscrambleQuenn(const std::string& stored);

class GeneralChannel : public QObject {
    Q_OBJECT

public:
    GeneralChannel(QWidget* window, QWebEngineView* view);
    ~GeneralChannel() override;

public slots:
    virtual QString get_uuid();
    virtual QString get_hard_code();
    virtual QString get_cs_product_uuid();
    virtual QString get_os_version();
    virtual QString get_screen_size();
    virtual QString get_channel();
    virtual QString get_system_info();
    virtual bool is_test();
    virtual int get_ini_int(QString key, int default_value);
    virtual QString get_ini_str(QString key, QString default_value);
    virtual void set_ini_int(QString key, int value);
    virtual void set_ini_str(QString key, QString value);
    virtual int get_private_int(QString key, int default_value);
    virtual QString get_private_str(QString key, QString default_value);
    virtual void set_private_int(QString key, int value);
    virtual void set_private_str(QString key, QString value);
    virtual int get_int_var(QString name);
    virtual QString get_str_var(QString name);
    // What opens something answers the page: the empty text, or why not (refused by the page's
    // bound, a bad configuration).
    virtual QString open_url(QString url);
    virtual void copy_image(int width, int height, QString data);
    virtual void log(int log_level, QString msg);
    void navigate(QString url);
    // Virtual, so a bridge's own form is the one the page reaches.
    virtual QString open_window(QString args);
    virtual QString get_cache_path();

protected:
    QWidget* window() const { return window_; }
    QWebEngineView* view() const { return view_; }
    // The page's share of what its calls open (page_openings.h); null when its bound refuses.
    webshell::OpeningClaim ClaimForPage(webshell::Opening kind, const char* what) const;
    // A Browser window of `args` over `parent`, run from the event loop: a bad configuration is
    // answered, no box; the page's one window at a time.
    QString OpenBrowserOver(QWidget* parent, const QString& args);

private:
    QString system_info_;
    QPointer<QWidget> window_;
    QWebEngineView* view_;
};

// The machine facts as pages get them (pretty JSON, every value a string): all fifteen, or the
// eight that pop-up pages get (no cs_product_uuid, nothing after network_type).
QString BuildSystemInfoText(bool full);

// The system version, spaces removed, read anew on every call.
QString ReadOsVersion();
