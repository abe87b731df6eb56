#include "zentaro/features/create_discussion.h"

#include "platform/widgets/limited_text_edit.h"
#include "platform/widgets/modal_dialog.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/progress_ring.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/errors.h"
#include "zentaro/core/glyphs.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/request_ids.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/group_member_picker.h"
#include "zentaro/features/group_page_parts.h"

#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace zentaro {

namespace {

const QString kGet = QStringLiteral("GET");

QString failureNotice(bool arabic) {
    return t(arabic, QStringLiteral("Could not complete the request. Check the recipients and try again."),
             QStringLiteral("تعذر إكمال الطلب. راجع الأعضاء وحاول مجددًا."));
}

QString daysText(bool arabic, int days) {
    const QString n = QString::number(days);
    return t(arabic, n + QStringLiteral(" days"), n + QStringLiteral(" أيام"));
}

} // namespace

JsonBody CreateDiscussion::payload(const QString &topic, int days, const QSet<QString> &people) {
    QStringList ids(people.begin(), people.end());
    // QString's operator< compares UTF-16 code units.
    std::sort(ids.begin(), ids.end());
    return JsonBody{{"title", topic.trimmed()}, {"days", days}, {"people", ids}};
}

CreateDiscussion::CreateDiscussion(Api &api, bool arabic, std::function<void()> exit, QWidget *parent)
    : QWidget(parent), _api(api), _arabic(arabic), _exit(std::move(exit)) {
    setObjectName(QStringLiteral("create-discussion-page"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    const ColorScheme &colors = AppTheme::colors(this);
    const groupPages::LoadingFrame frame = groupPages::addLoadingFrame(
        this, QStringLiteral("create-discussion"),
        t(arabic, QStringLiteral("New discussion group"), QStringLiteral("قروب نقاش جديد")), arabic);
    _back = frame.back;
    _stack = frame.stack;
    QWidget *area = frame.area;
    connect(_back, &QPushButton::clicked, this, &CreateDiscussion::leave);

    auto *scroll = new QScrollArea(area);
    scroll->setObjectName(QStringLiteral("create-discussion-form"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *holder = new QWidget(scroll);
    QVBoxLayout *form = groupPages::centredColumn(holder, kMaxWidth);
    scroll->setWidget(holder);
    _stack->addWidget(scroll);
    QWidget *column = form->parentWidget();

    QLabel *topicLabel = groupPages::plainLabel(column, QStringLiteral("create-discussion-topic-label"),
                                                t(arabic, QStringLiteral("Discussion topic"), QStringLiteral("موضوع النقاش")));
    _topic = new QLineEdit(column);
    _topic->setObjectName(QStringLiteral("create-discussion-topic"));
    _topic->setAccessibleName(topicLabel->text());
    topicLabel->setBuddy(_topic);
    connect(_topic, &QLineEdit::textChanged, this, &CreateDiscussion::topicEdited);
    _counter = groupPages::plainLabel(column, QStringLiteral("create-discussion-topic-counter"), {}, "muted");
    _counter->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    form->addWidget(topicLabel);
    form->addWidget(_topic);
    form->addWidget(_counter);

    QLabel *durationLabel = groupPages::plainLabel(
        column, QStringLiteral("create-discussion-duration-label"),
        t(arabic, QStringLiteral("Duration (maximum 30 days)"), QStringLiteral("المدة (بحد أقصى ٣٠ يومًا)")));
    _duration = new QComboBox(column);
    _duration->setObjectName(QStringLiteral("create-discussion-duration"));
    _duration->setAccessibleName(durationLabel->text());
    durationLabel->setBuddy(_duration);
    for (int d = 1; d <= kMaxDays; ++d) _duration->addItem(daysText(arabic, d), d);
    _duration->setCurrentIndex(_days - 1);
    connect(_duration, &QComboBox::currentIndexChanged, this, [this](int index) { setDays(index + 1); });
    form->addWidget(durationLabel);
    form->addWidget(_duration);

    form->addWidget(groupPages::plainLabel(
        column, QStringLiteral("create-discussion-note"),
        t(arabic, QStringLiteral("Participants can discuss here without gaining permission to message protected accounts privately."),
          QStringLiteral("المشاركة هنا لا تمنح صلاحية مراسلة المسؤولين المحميين على الخاص.")),
        "muted"));

    _choose = new groupPages::IconTextButton(t(arabic, QStringLiteral("Choose members by department"), QStringLiteral("اختيار الأعضاء حسب الأقسام")),
                              column);
    _choose->setObjectName(QStringLiteral("create-discussion-choose"));
    AppTheme::setButtonKind(_choose, ButtonKind::Outlined);
    _choose->setIcon(glyphIcon(Glyph::Tree, colors.primary));
    connect(_choose, &QPushButton::clicked, this, [this] { auto picking = choose(); });
    form->addWidget(_choose);

    _count = groupPages::plainLabel(column, QStringLiteral("create-discussion-count"));
    form->addWidget(_count);
    _noticeLine = groupPages::plainLabel(column, QStringLiteral("create-discussion-notice"), {}, "error");
    form->addWidget(_noticeLine);

    _create = new groupPages::IconTextButton(column);
    _create->setObjectName(QStringLiteral("create-discussion-create"));
    AppTheme::setButtonKind(_create, ButtonKind::Filled);
    _create->setIcon(glyphIcon(Glyph::GroupAdd, colors.onPrimary));
    _create->setMinimumHeight(44);
    connect(_create, &QPushButton::clicked, this, [this] { auto creating = create(); });
    form->addWidget(_create);
    form->addStretch(1);

    refresh();
    auto loading = load();
}

QCoro::Task<void> CreateDiscussion::load() {
    QPointer<CreateDiscussion> self(this);
    auto audience = _api.request(kGet, QStringLiteral("group-audience"));
    auto departments = _api.request(kGet, QStringLiteral("departments"));
    // Both are awaited; the first failure is the one shown.
    std::exception_ptr failure;
    QJsonValue answers[2];
    QCoro::Task<QJsonValue> *tasks[2] = {&audience, &departments};
    for (int i = 0; i < 2; ++i) {
        try {
            answers[i] = co_await std::move(*tasks[i]);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (!self) co_return;
    if (!failure && (!answers[0].isArray() || !answers[1].isArray()))
        failure = std::make_exception_ptr(TypeError(QStringLiteral("the audience and departments are lists")));
    if (failure) {
        fail(failure);
        if (!self) co_return;
    } else {
        _audience = json::objects(answers[0].toArray());
        _departments = answers[1].toArray();
    }
    _loading = false;
    refresh();
    if (isVisible()) _topic->setFocus();
}

QCoro::Task<void> CreateDiscussion::choose() {
    if (_creating || _waiting) co_return;
    platform::Navigator *navigator = platform::Navigator::of(this);
    if (!navigator) co_return;
    QPointer<CreateDiscussion> self(this);
    _waiting = true;
    const platform::PageResult result =
        co_await navigator->push(new GroupMemberPicker(_audience, _departments, _selected, _arabic));
    if (!self) co_return;
    _waiting = false;
    if (std::optional<QSet<QString>> chosen = GroupMemberPicker::answer(result)) _selected = std::move(*chosen);
    refresh();
}

QCoro::Task<void> CreateDiscussion::create() {
    if (_creating || _waiting) co_return;
    QPointer<CreateDiscussion> self(this);
    if (_topic->text().trimmed().isEmpty() || _selected.isEmpty()) {
        _notice = t(_arabic, QStringLiteral("Enter a topic and choose members."), QStringLiteral("اكتب موضوع النقاش واختر الأعضاء."));
        refresh();
        co_return;
    }
    const QString n = QString::number(_selected.size());
    const QString d = QString::number(_days);
    platform::ModalDialogOptions options;
    options.objectName = QStringLiteral("create-discussion-confirm");
    options.title = t(_arabic, QStringLiteral("Create discussion?"), QStringLiteral("إنشاء قروب النقاش؟"));
    options.text = t(_arabic,
                     QStringLiteral("Invite ") + n + QStringLiteral(" people for ") + d +
                         QStringLiteral(" days. They choose whether to join. The group closes automatically and keeps its history."),
                     QStringLiteral("دعوة ") + n + QStringLiteral(" أشخاص لمدة ") + d +
                         QStringLiteral(" أيام. الانضمام بموافقتهم. يُغلق القروب تلقائيًا ويبقى السجل."));
    options.buttons = {
        {t(_arabic, QStringLiteral("Cancel"), QStringLiteral("إلغاء")), false, false, QStringLiteral("create-discussion-confirm-cancel")},
        {t(_arabic, QStringLiteral("Create"), QStringLiteral("إنشاء")), true, true, QStringLiteral("create-discussion-confirm-create")},
    };
    _waiting = true;
    const platform::PageResult confirmed = co_await platform::ModalDialog::ask(this, std::move(options));
    if (!self) co_return;
    _waiting = false;
    if (!confirmed || confirmed->typeId() != QMetaType::Bool || !confirmed->toBool()) co_return;

    _creating = true;
    _notice.reset();
    refresh();
    JsonBody body = payload(_topic->text(), _days, _selected);
    const QByteArray text = body.toJson();
    if (text != _sentPayload) {
        _sentPayload = text;
        _requestId = groupRequestId();
    }
    body.insert("request_id", _requestId);
    try {
        const QJsonValue answer = co_await _api.request(QStringLiteral("POST"), QStringLiteral("groups"), body);
        if (!self) co_return;
        const QString id = json::text(answer.toObject(), "id");
        if (id.isEmpty()) throw TypeError(QStringLiteral("the new group has no id"));
        _creating = false;
        if (platform::Navigator *navigator = platform::Navigator::of(this)) navigator->close(this, QVariant(id));
        co_return;
    } catch (...) {
        if (!self) co_return;
        fail(std::current_exception());
        if (!self) co_return;
    }
    _creating = false;
    refresh();
}

void CreateDiscussion::fail(const std::exception_ptr &failure) {
    if (endsSession(failure)) {
        if (_exit) _exit();
        return;
    }
    _notice = failureNotice(_arabic);
}

void CreateDiscussion::setDays(int days) {
    _days = days >= 1 && days <= kMaxDays ? days : 1;
    if (_duration->currentIndex() != _days - 1) _duration->setCurrentIndex(_days - 1);
    refresh();
}

void CreateDiscussion::setSelected(QSet<QString> selected) {
    _selected = std::move(selected);
    refresh();
}

void CreateDiscussion::topicEdited(const QString &text) {
    // The field refuses what would pass the limit, counted in user-perceived characters.
    if (platform::LimitedTextEdit::count(text) > kMaxTopic) {
        const int grown = int(text.size() - _acceptedTopic.size());
        const int cursor = std::clamp(_topic->cursorPosition() - grown, 0, int(_acceptedTopic.size()));
        _topic->setText(_acceptedTopic);   // comes back here with the accepted text
        _topic->setCursorPosition(cursor);
        return;
    }
    _acceptedTopic = text;
    refresh();
}

void CreateDiscussion::refresh() {
    _stack->setCurrentIndex(_loading ? 0 : 1);
    _counter->setText(QString::number(platform::LimitedTextEdit::count(_topic->text())) + u'/' + QString::number(kMaxTopic));
    _topic->setReadOnly(_creating);
    _duration->setEnabled(!_creating);
    _choose->setEnabled(!_creating);
    const QString n = QString::number(_selected.size());
    _count->setText(t(_arabic, n + QStringLiteral(" selected"), QStringLiteral("تم اختيار ") + n));
    _noticeLine->setText(_notice.value_or(QString()));
    _noticeLine->setVisible(_notice.has_value());
    _create->setEnabled(!_creating);
    _create->setText(_creating ? t(_arabic, QStringLiteral("Creating…"), QStringLiteral("جارٍ الإنشاء…"))
                               : t(_arabic, QStringLiteral("Review invitations"), QStringLiteral("مراجعة الدعوات")));
    _back->setEnabled(!_creating);
}

void CreateDiscussion::leave() {
    if (_creating) return;
    if (platform::Navigator *navigator = platform::Navigator::of(this)) navigator->close(this);
}

void CreateDiscussion::keyPressEvent(QKeyEvent *event) {
    if (groupPages::isBackKey(event->key(), event->modifiers())) {
        leave();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace zentaro
