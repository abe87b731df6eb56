/*
 * Builds a signed JWT that lets one identity join one LiveKit room. The claims name the API key as
 * issuer and carry the room grant; the encoded header and claims are joined by a dot, signed with
 * the secret, and the signature is appended as the third segment.
 */
#include "devservice/livekit_token.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QStringList>

namespace devservice {

namespace {

// JWT segments use the URL-safe alphabet without "=" padding, so both options are needed.
QByteArray part(const QJsonObject &object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toBase64(
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

LiveKitServer testLiveKitServer() {
    return {qEnvironmentVariable("KORVANE_TEST_LIVEKIT_URL"), qEnvironmentVariable("KORVANE_TEST_LIVEKIT_KEY"),
            qEnvironmentVariable("KORVANE_TEST_LIVEKIT_SECRET")};
}

QString liveKitToken(const LiveKitServer &server, const QString &room, const QString &identity,
                     const QString &name, int seconds, const QStringList &canPublishSources) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QJsonObject video{{QStringLiteral("room"), room},
                      {QStringLiteral("roomJoin"), true},
                      {QStringLiteral("canPublish"), true},
                      {QStringLiteral("canSubscribe"), true}};
    if (!canPublishSources.isEmpty())
        video.insert(QStringLiteral("canPublishSources"), QJsonArray::fromStringList(canPublishSources));
    // The start lies 10 s back so that a server whose clock runs slightly behind still accepts the
    // token: at 1000 with 3600 seconds, nbf is 990 and exp 4600.
    const QJsonObject claims{{QStringLiteral("iss"), server.key},
                             {QStringLiteral("sub"), identity},
                             {QStringLiteral("name"), name},
                             {QStringLiteral("nbf"), now - 10},
                             {QStringLiteral("exp"), now + seconds},
                             {QStringLiteral("video"), video}};
    const QByteArray signedPart =
        part({{QStringLiteral("alg"), QStringLiteral("HS256")}, {QStringLiteral("typ"), QStringLiteral("JWT")}}) + '.' +
        part(claims);
    // The HMAC covers the encoded text, dot included, so signedPart must go out byte for byte as
    // it was signed.
    const QByteArray signature =
        QMessageAuthenticationCode::hash(signedPart, server.secret.toUtf8(), QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QString::fromLatin1(signedPart + '.' + signature);
}

} // namespace devservice
