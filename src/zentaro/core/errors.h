#pragma once

#include <QJsonObject>
#include <QString>

#include <exception>
#include <string>

namespace zentaro {

// A failed answer of the service (status 400 or more), or a failure the client makes up for a
// session that changed or a sign-in that was overtaken. Its text form is `message` alone.
class ApiFailure : public std::exception {
public:
    ApiFailure(int status, QString message, QJsonObject body = {})
        : status(status), message(std::move(message)), body(std::move(body)),
          _what(this->message.toStdString()) {}

    const char *what() const noexcept override { return _what.c_str(); }
    QString reason() const { return body.value(QStringLiteral("reason")).toString(); }

    int status;
    QString message;
    QJsonObject body;

private:
    std::string _what;
};

// Failures of the platform below the service protocol. They are kept apart from ApiFailure:
// a screen shows its own fixed text for them.
class PlatformError : public std::exception {
public:
    explicit PlatformError(QString text) : text(std::move(text)), _what(this->text.toStdString()) {}
    const char *what() const noexcept override { return _what.c_str(); }
    QString text;

private:
    std::string _what;
};

// The connection failed, was refused, reset or dropped, or TLS did not verify.
class NetworkError : public PlatformError {
    using PlatformError::PlatformError;
};

// A limit on waiting ran out (connecting, the answer's head, silence on the live stream).
class TimeoutError : public PlatformError {
    using PlatformError::PlatformError;
};

// Bytes that are not UTF-8, text that is not JSON, or input of the wrong form (a picked file
// that is too large, a photo that is not an image). `text` is a short fixed message.
class FormatError : public PlatformError {
    using PlatformError::PlatformError;
};

// A value of the wrong type where the protocol requires one (a failure answer that is not an
// object with a text "error").
class TypeError : public PlatformError {
    using PlatformError::PlatformError;
};

// The text a screen shows for any failure: an ApiFailure's message, else the given fallback.
QString failureText(const std::exception_ptr &error, const QString &fallback);

// The text of any failure: an ApiFailure's message, a platform failure's own text, another
// exception's what(); the fallback for anything else.
QString failureMessage(const std::exception_ptr &error, const QString &fallback);

// Whether the failure is the service's 401: the session is over.
bool endsSession(const std::exception_ptr &error);

} // namespace zentaro
