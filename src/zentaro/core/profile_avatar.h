#pragma once

// The avatar picture by avatar id (a built-in picture, an uploaded photo or the placeholder),
// and the per-session cache of uploaded photos that every avatar below a scope shares.

#include "zentaro/core/api.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace zentaro {

// The twelve built-in pictures: "friendly-01" to "friendly-12".
QStringList builtInAvatarIds();
bool isBuiltInAvatar(const QString &id);
// The resource of a built-in picture.
QString builtInAvatarPath(const QString &id);

// One fetch of one photo, shared by every avatar that shows it.
class PhotoFetch : public QObject {
    Q_OBJECT

public:
    bool finished() const { return _finished; }
    // The photo's bytes; none when the fetch failed or was refused.
    const std::optional<QByteArray> &bytes() const { return _bytes; }
    // Waits for the end of the fetch.
    static QCoro::Task<std::optional<QByteArray>> result(std::shared_ptr<PhotoFetch> fetch);

Q_SIGNALS:
    void done();

private:
    friend class ProfilePhotoCache;
    void finish(std::optional<QByteArray> bytes);
    bool _finished = false;
    std::optional<QByteArray> _bytes;
};

// Photos by avatar id for one session: each is fetched once, at most 64 are kept (the least
// recently asked for goes first), and a failed fetch is not tried again while it is kept.
class ProfilePhotoCache : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxEntries = 64;
    static constexpr qsizetype kMaxAnswerCharacters = 480'000;

    explicit ProfilePhotoCache(SessionRequest request, QObject *parent = nullptr);
    ~ProfilePhotoCache() override;

    // The fetch of this photo: the one already made, or a new one.
    std::shared_ptr<PhotoFetch> fetch(const QString &id);
    QCoro::Task<std::optional<QByteArray>> load(const QString &id);
    // Closes the cache: every entry goes and every later load gives nothing.
    void clear();

    bool closed() const { return _closed; }
    int size() const { return int(_entries.size()); }

private:
    static QCoro::Task<void> run(QPointer<ProfilePhotoCache> self, SessionRequest request, QString id,
                                 std::shared_ptr<PhotoFetch> fetch);

    SessionRequest _request;
    QList<std::pair<QString, std::shared_ptr<PhotoFetch>>> _entries;   // oldest first
    bool _closed = false;
};

// Gives every avatar inside it one ProfilePhotoCache, made from the request it was built with
// and cleared when the scope goes. The root puts one around the signed-in application.
class ProfilePhotoScope : public QWidget {
    Q_OBJECT

public:
    ProfilePhotoScope(SessionRequest request, QWidget *child, QWidget *parent = nullptr);
    ~ProfilePhotoScope() override;

    ProfilePhotoCache *cache() const { return _cache; }
    QWidget *child() const { return _child; }

    // The cache of the nearest scope above widget, or null.
    static ProfilePhotoCache *cacheFor(const QWidget *widget);

private:
    ProfilePhotoCache *_cache;
    QPointer<QWidget> _child;
};

// The avatar picture alone, in a circle of the given diameter.
class ProfileAvatar : public QWidget {
    Q_OBJECT

public:
    ProfileAvatar(std::optional<QString> avatarId, double size, QWidget *parent = nullptr);

    void setAvatarId(std::optional<QString> avatarId);
    const std::optional<QString> &avatarId() const { return _avatarId; }
    double diameter() const { return _size; }

    // Takes the photo from the scope's cache now, also while hidden (a painted stamp).
    void attachNow() { attach(); }

    enum class Showing { Placeholder, BuiltIn, Photo };
    Showing showing() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void attach();
    void takePhoto();

    std::optional<QString> _avatarId;
    double _size;
    std::shared_ptr<PhotoFetch> _fetch;
    QImage _photo;
    QImage _drawn;   // the built-in picture at the current size
    bool _attached = false;
};

} // namespace zentaro
