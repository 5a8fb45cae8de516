/*
 * Builds the login page address from the passport origin, a fixed query and the escaped callback,
 * which fills the last parameter.
 */
#include "passport_url.h"

#include "hosts.h"
#include "toolparam.h"

namespace {

// The callback address in the passport's own escaping: lower-case escapes for ":" and "/" only.
QString EncodedLoginCallback() {
    QString callback =
        zoru::IsTest()
            ? QString("http://%1:%2/proxy").arg(zoru::kTestApiHost).arg(zoru::kApiPort)
            : QString("https://%1:%2/proxy").arg(zoru::kLoginCallbackHost).arg(zoru::kLoginCallbackPort);
    callback.replace(":", "%3a").replace("/", "%2f");
    return callback;
}

}  // namespace

QString PassportLoginPageUrl() {
    return PassportOrigin() +
           "/login?sourceid=206029&id=&apptype=6&forceAuthn=&isPassive=&authType=&passwordControl=&display=&"
           "relayState=1&referer=&logintype=&phoneNumber=&weibo=1&qq=1&alipay=&weixin=1&andPass=0&openPage=1&"
           "callbackURL=" +
           EncodedLoginCallback();
}
