#pragma once

// The company directory on screen: a header inside a department (back, title, path, all
// departments), the painted rows of the level or the search, or one centred message. A plain
// directory opens a person; a picker ticks them. The open department is its only state.

#include "zentaro/features/company_directory.h"

#include <QJsonArray>
#include <QListView>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QToolButton;

namespace platform {
class ClampedLabel;
}

namespace zentaro {

class StaffAvatarStamps;

struct CompanyDirectoryOptions {
    bool arabic = false;
    std::function<void(QJsonObject)> onSelect;   // with a copy of the person's record
    std::optional<QSet<QString>> selected;       // none: the plain directory; a set: the picker
    bool hideEmpty = false;
};

class CompanyDirectory : public QWidget {
    Q_OBJECT

public:
    explicit CompanyDirectory(CompanyDirectoryOptions options, QWidget *parent = nullptr);
    ~CompanyDirectory() override;

    // New data: the open department stays while the new list still has it.
    void setData(const QList<QJsonObject> &employees, const QJsonArray &departments);
    void setQuery(const QString &query);
    // The picker's ticks, as the caller keeps them.
    void setSelected(std::optional<QSet<QString>> selected);
    void setArabic(bool arabic);

    const std::optional<QString> &openId() const { return _open; }
    void open(const QString &id);
    // Up one level: the open department's parent, or the top level.
    void back();
    void showTopLevel();

    bool arabic() const { return _options.arabic; }
    bool picker() const { return _options.selected.has_value(); }
    bool ticked(const QString &id) const { return _options.selected && _options.selected->contains(id); }
    QListView *list() const { return _list; }
    DirectoryModel *rows() const { return _model; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend class DirectoryRowDelegate;
    void rebuild(bool data);
    void activate(const QModelIndex &index);

    CompanyDirectoryOptions _options;
    DirectoryIndex _index;
    QString _query;
    std::optional<QString> _open;
    QString _levelKey;
    QList<DirectoryGroup> _groups;

    QWidget *_header;
    QToolButton *_back;
    platform::ClampedLabel *_title;
    platform::ClampedLabel *_path;
    QToolButton *_all;
    QListView *_list;
    DirectoryModel *_model;
    QLabel *_empty;
    std::unique_ptr<StaffAvatarStamps> _avatars;
};

} // namespace zentaro
