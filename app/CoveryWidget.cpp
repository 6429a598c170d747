#include "CoveryWidget.h"

#include "ClickableLabel.h"
#include "services/ConfigPlist.h"
#include "ContactWidget.h"
#include "DesktopLinks.h"
#include "window/DpiScale.h"
#include "MainWindow.h"
#include "Prompts.h"
#include "pages/SafeText.h"
#include "services/ServiceAddresses.h"
#include "services/ServiceContacts.h"
#include "TextmsgWidget.h"
#include "window/UiFont.h"
#include "ViewHost.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPushButton>

extern const ConfigPlist config;

namespace {

const char* const exportAllStyle =
    "QPushButton{border-image: url(res/btn-dcquanbu-01.png);}QPushButton:hover{border-image: "
    "url(res/btn-dcquanbu-02.png);}QPushButton:pressed{border-image: url(res/btn-dcquanbu-03.png); "
    "}QPushButton:!enabled{border-image: url(res/btn-dcquanbu-04.png); }";
const char* const exportSelectedStyle =
    "QPushButton{border-image: url(res/btn-dcxuanzhong-01.png);}QPushButton:hover{border-image: "
    "url(res/btn-dcxuanzhong-02.png);}QPushButton:pressed{border-image: url(res/btn-dcxuanzhong-03.png); "
    "}QPushButton:!enabled{border-image: url(res/btn-dcxuanzhong-04.png); }";
const char* const returnStyle =
    "QPushButton{border-image: url(res/11.png);}QPushButton:hover{border-image: url(res/22.png);}"
    "QPushButton:pressed{border-image: url(res/34.png); }QPushButton:!enabled{border-image: url(res/46.png); }";

const char* const photoCaption = "选择保存图片文件目录";
const char* const contactCaption = "选择保存联系人目录";
const char* const textmsgCaption = "选择保存短信目录";

} // namespace

CoveryWidget::CoveryWidget(QWidget* parent) : QWidget(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(1060), s.y(70));
}

void CoveryWidget::initUi() {
    const struct {
        QPushButton** button;
        const char* style;
        bool shown;
    } buttons[] = {{&returnButton, returnStyle, true},
                   {&exportAllWchatButton, exportAllStyle, true},
                   {&exportAllPhotoButton, exportAllStyle, false},
                   {&exportAllContactButton, exportAllStyle, false},
                   {&exportAllTextmsgButton, exportAllStyle, false},
                   {&exportSelectedWchatButton, exportSelectedStyle, true},
                   {&exportSelectedPhotoButton, exportSelectedStyle, false},
                   {&exportSelectedContactButton, exportSelectedStyle, false},
                   {&exportSelectedTextmsgButton, exportSelectedStyle, false}};
    for (const auto& b : buttons) {
        *b.button = new QPushButton(this);
        (*b.button)->setStyleSheet(QString::fromLatin1(b.style));
        (*b.button)->setVisible(b.shown);
    }
    qqContactIcon = new QLabel(this);
    qqContactIcon->setStyleSheet(QStringLiteral("QLabel{image: url(res/qqcontact.png);}"));
    phoneIcon = new QLabel(this);
    phoneIcon->setStyleSheet(QStringLiteral("QLabel{image: url(res/phone.png);}"));
    serviceLabel = new ClickableLabel(this);
    hotlineLabel = new ClickableLabel(this);
    for (ClickableLabel* label : {serviceLabel, hotlineLabel}) {
        label->setFont(UiFont::points(9));
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setWordWrap(false);
        label->setStyleSheet(QStringLiteral("color: rgb(73, 73, 73)"));
        label->setTextFormat(Qt::PlainText);
    }
    serviceLabel->setCursor(Qt::PointingHandCursor);
    serviceLabel->setText(QStringLiteral("在线客服QQ：") + QString::fromUtf8(ServiceContacts::serviceNumber()));
    hotlineLabel->setText(QStringLiteral("咨询热线：") + QString::fromUtf8(ServiceContacts::firstHotline()));
    for (QWidget* child : std::initializer_list<QWidget*>{qqContactIcon, phoneIcon, serviceLabel, hotlineLabel}) child->hide();
}

void CoveryWidget::relayout() {
    if (!returnButton) return;
    const int w = width();
    const int h = height();
    const int top = (h - 46) / 2;
    returnButton->setGeometry(30, top, 164, 46);
    for (QPushButton* b : {exportAllWchatButton, exportAllPhotoButton, exportAllContactButton, exportAllTextmsgButton})
        b->setGeometry(w - 200, top, 164, 46);
    for (QPushButton* b : {exportSelectedWchatButton, exportSelectedPhotoButton, exportSelectedContactButton,
                           exportSelectedTextmsgButton})
        b->setGeometry(w - 400, top, 164, 46);
    const QFontMetrics metrics(serviceLabel->font());
    const int c = w / 2;
    const int w1 = metrics.horizontalAdvance(serviceLabel->text());
    const int w2 = metrics.horizontalAdvance(hotlineLabel->text());
    const int fh = metrics.height();
    const int y = h - 40;
    qqContactIcon->setGeometry(c - 28 - w1, y, 16, 19);
    serviceLabel->setGeometry(c - 10 - w1, y, w1, fh);
    phoneIcon->setGeometry(c + 10, y, 16, 19);
    hotlineLabel->setGeometry(c + 28, y, w2, fh);
}

void CoveryWidget::initConnections() {
    connect(exportAllPhotoButton, &QPushButton::clicked, this, &CoveryWidget::covery_all_file);
    connect(exportAllContactButton, &QPushButton::clicked, this, &CoveryWidget::covery_all_file);
    connect(exportAllTextmsgButton, &QPushButton::clicked, this, &CoveryWidget::covery_all_file);
    connect(exportSelectedPhotoButton, &QPushButton::clicked, this, &CoveryWidget::covery_file);
    connect(exportSelectedContactButton, &QPushButton::clicked, this, &CoveryWidget::covery_file);
    connect(exportSelectedTextmsgButton, &QPushButton::clicked, this, &CoveryWidget::covery_file);
    connect(serviceLabel, &ClickableLabel::clicked, this, &CoveryWidget::qqContact);
    if (auto* window = qobject_cast<MainWindow*>(parentWidget())) {
        connect(returnButton, &QPushButton::clicked, window, &MainWindow::return_main);
        connect(exportAllWchatButton, &QPushButton::clicked, window, &MainWindow::exportAllRecord);
        connect(exportSelectedWchatButton, &QPushButton::clicked, window, &MainWindow::exportSelectWchat);
    }
}

QString CoveryWidget::chooseFolder(const char* caption) {
    return ViewHost::of(this).prompts().chooseFolderFor(Prompts::FolderUse::Export, this, tr(caption));
}

void CoveryWidget::covery_file() {
    auto* window = qobject_cast<MainWindow*>(parentWidget());
    if (!window) return;
    QObject* from = sender();
    if (from == exportSelectedPhotoButton) {
        if (!window->showSelectExortPhotoTip()) return;
        QString folder = chooseFolder(photoCaption);
        if (!folder.isEmpty()) window->exportPhoto(folder);
    } else if (from == exportSelectedContactButton) {
        if (window->contactWidget->selectedRows.empty()) {
            ViewHost::of(this).prompts().notice(this, 6, QStringLiteral("请勾选您需要导出的联系人！\r\n\r\n"));
            return;
        }
        QString folder = chooseFolder(contactCaption);
        if (!folder.isEmpty()) window->exportContact(folder);
    } else if (from == exportSelectedTextmsgButton) {
        window->textmsgWidget->covery_file();
    }
}

void CoveryWidget::covery_all_file() {
    auto* window = qobject_cast<MainWindow*>(parentWidget());
    if (!window) return;
    QObject* from = sender();
    if (from == exportAllPhotoButton) {
        QString folder = chooseFolder(photoCaption);
        if (!folder.isEmpty()) window->exportAllPhoto(folder);
    } else if (from == exportAllContactButton) {
        QString folder = chooseFolder(contactCaption);
        if (!folder.isEmpty()) window->exportAllContact(folder);
    } else if (from == exportAllTextmsgButton) {
        QString folder = chooseFolder(textmsgCaption);
        if (!folder.isEmpty()) window->exportTextmsg(folder, true);
    }
}

void CoveryWidget::renturn_main() {}

QString CoveryWidget::qqContactAddress() {
    const QString configured = SafeText::httpUrl(config.textOr(QStringLiteral("URL_CONTACT_QQ"), QString()));
    return configured.isEmpty() ? ServiceAddresses::link("/1/qq/")
                                : configured;
}

void CoveryWidget::qqContact() {
    DesktopLinks::open(qqContactAddress());
}

void CoveryWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(rect(), QColor(244, 244, 244, 255));
    painter.fillRect(0, 0, width(), 1, QColor(220, 220, 220));
}
