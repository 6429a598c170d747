#include "ContactWidget.h"
#include "Picture.h"

#include "pages/ContactsPageWriter.h"
#include "LabelText.h"
#include "Prompts.h"
#include "ViewHost.h"
#include "window/UiFont.h"
#include "ViewStyle.h"

#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStringList>
#include <QTableWidget>

#include <algorithm>

namespace {

const char* const kLiveName = "color: rgb(51, 51, 51)";
const char* const kRecoveredName = "color: rgb(220, 0, 0)";

} // namespace

ContactItem::ContactItem(QWidget* parent) : QWidget(parent) {
    setFixedSize(300, 36);
    initUi();
    relayout();
    connect(checkBox, &QCheckBox::clicked, this, &ContactItem::checkClicked);
}

void ContactItem::initUi() {
    nameLabel = ViewStyle::textLabel(this, UiFont::points(9), nullptr, Qt::AlignLeft | Qt::AlignVCenter);
    checkBox = new QCheckBox(this);
}

void ContactItem::relayout() {
    checkBox->setGeometry(20, 11, 14, 14);
    nameLabel->setGeometry(54, 0, width() - 60, height());
}

void ContactItem::checkClicked() {
    if (!owner) return;
    std::vector<int>& selection = owner->selectedRows;
    if (checkBox->isChecked()) {
        selection.push_back(row);
    } else {
        const auto it = std::find(selection.begin(), selection.end(), row);
        if (it != selection.end()) selection.erase(it);
    }
}

void ContactItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (rowState == -1)
        painter.fillRect(rect(), QColor(222, 236, 248));
    else if (rowState >= 0 && rowState <= 2)
        painter.fillRect(rect(), Qt::white);
    painter.fillRect(0, 0, 300, 1, QColor(228, 228, 228));
}

ContactWidget::ContactWidget(QWidget* parent) : QWidget(parent), host(ViewHost::of(this)) {
    setFixedSize(900, 530);
}

void ContactWidget::initUi() {
    table = new QTableWidget(this);
    ViewStyle::setUpList(table, 300, false);

    pictureLabel = new QLabel(this);
    pictureLabel->setAlignment(Qt::AlignCenter);
    pictureLabel->setPixmap(Picture::pixmap(QStringLiteral("res/lianxiren.png")));

    const QFont detailFont = UiFont::pixels(16);
    nameLabel = ViewStyle::textLabel(this, detailFont, kLiveName, Qt::AlignCenter);
    phoneLabel = ViewStyle::textLabel(this, detailFont, kLiveName, Qt::AlignLeft | Qt::AlignVCenter);
    emailLabel = ViewStyle::textLabel(this, detailFont, kLiveName, Qt::AlignLeft | Qt::AlignVCenter);

    hideUndeletedBox = ViewStyle::tickBox(this, QStringLiteral("隐藏未删除记录"));
    selectAllBox = ViewStyle::tickBox(this, QStringLiteral("选择全部"));
}

void ContactWidget::relayout() {
    const int w = width();
    const int h = height();
    table->setGeometry(0, 0, 300, h - 36);
    pictureLabel->setGeometry(300 + (w - 398) / 2, (h - 49) / 2 - 98, 98, 98);
    nameLabel->setGeometry(300 + (w - 420) / 2, h / 2 - 20, 120, 40);
    phoneLabel->setGeometry(270 + (w - 420) / 2, h / 2 + 30, w / 2 - 60, 50);
    emailLabel->setGeometry(270 + (w - 420) / 2, h / 2 + 80, w / 2 - 60, 50);
    for (QLabel* label : {nameLabel, phoneLabel, emailLabel}) LabelText::refit(label);
    hideUndeletedBox->setGeometry(20, h - 31, 110, 26);
    selectAllBox->setGeometry(170, h - 31, 110, 26);
}

void ContactWidget::initConnections() {
    connect(table, &QTableWidget::cellClicked, this, &ContactWidget::showDetail);
    connect(table, &QTableWidget::currentCellChanged, this, &ContactWidget::selectChange);
    connect(hideUndeletedBox, &QCheckBox::clicked, this, &ContactWidget::showDelete);
    connect(selectAllBox, &QCheckBox::clicked, this, &ContactWidget::selectAll);
}

void ContactWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(222, 236, 248));
    painter.fillRect(300, 0, 1, height(), QColor(220, 220, 220));
}

void ContactWidget::updateContact() {
    host.endInterlude(this);
}

void ContactWidget::appendRow(std::size_t record) {
    const ContactRecord& contact = host.contactList()[record];
    const int row = table->rowCount();
    table->insertRow(row);
    table->setRowHeight(row, 36);
    auto* item = new ContactItem(this);
    item->nameLabel->setStyleSheet(QString::fromLatin1(contact.deletedStatus == 1 ? kLiveName : kRecoveredName));
    LabelText::setElided(item->nameLabel, ContactsPageWriter::nameText(contact).remove(QLatin1Char('\n')));
    item->row = row;
    item->owner = this;
    item->record = record;
    itemsByRow[row] = item;
    table->setCellWidget(row, 0, item);
}

void ContactWidget::showRecord(std::size_t record) {
    const auto& contacts = host.contactList();
    if (record >= contacts.size()) return;
    const ContactRecord& contact = contacts[record];
    LabelText::setElided(nameLabel, ContactsPageWriter::detailName(contact));
    // Every number and address can be read: wrapped within the pane, and those its lines
    // cannot hold in the tooltip, one a line.
    auto tooltip = [](const QString& heading, const QString& values) {
        QStringList lines{heading};
        for (const QString& value : values.split(QLatin1Char(' '), Qt::SkipEmptyParts)) lines << value;
        return lines;
    };
    const QString phones = ContactsPageWriter::phonesText(contact);
    LabelText::setWrapped(phoneLabel, QStringLiteral("手机号码：") + phones, tooltip(QStringLiteral("手机号码："), phones));
    const QString email = ContactsPageWriter::emailText(contact);
    LabelText::setWrapped(emailLabel, QStringLiteral("电子邮箱：") + email, tooltip(QStringLiteral("电子邮箱："), email));
}

void ContactWidget::insertAddressDetails() {
    table->setRowCount(0);
    selectedRows.clear();
    itemsByRow.clear();
    const std::size_t count = host.contactList().size();
    for (std::size_t i = 0; i < count; ++i) appendRow(i);
    if (count > 0) showRecord(0);
    if (auto* first = qobject_cast<ContactItem*>(table->cellWidget(0, 0))) {
        first->rowState = -1;
        first->repaint();
    }
    showTip();
}

void ContactWidget::showDetail(int row, int column) {
    auto* source = qobject_cast<QTableWidget*>(sender());
    if (!source) source = table;
    auto* item = qobject_cast<ContactItem*>(source->cellWidget(row, column));
    if (item) {
        item->rowState = -1;
        item->repaint();
    }
    // The row's own contact, whichever list mode built the row.
    const auto found = itemsByRow.find(row);
    if (found != itemsByRow.end()) showRecord(found->second->record);
}

void ContactWidget::selectChange(int, int, int previousRow, int previousColumn) {
    if (auto* first = qobject_cast<ContactItem*>(table->cellWidget(0, 0))) {
        first->rowState = 0;
        first->repaint();
    }
    auto* source = qobject_cast<QTableWidget*>(sender());
    if (!source) source = table;
    if (auto* previous = qobject_cast<ContactItem*>(source->cellWidget(previousRow, previousColumn))) {
        previous->rowState = previousRow % 2;
        previous->repaint();
    }
}

void ContactWidget::showDelete() {
    selectAllBox->setChecked(false);
    selectedRows.clear();
    itemsByRow.clear();
    table->setRowCount(0);
    const auto& contacts = host.contactList();
    const bool recoveredOnly = hideUndeletedBox->isChecked();
    for (std::size_t i = 0; i < contacts.size(); ++i) {
        if (!recoveredOnly || contacts[i].deletedStatus != 1) appendRow(i);
    }
}

void ContactWidget::selectAll() {
    selectedRows.clear();
    const bool tick = selectAllBox->isChecked();
    for (const auto& entry : itemsByRow) {
        if (tick) selectedRows.push_back(entry.first);
        entry.second->checkBox->setChecked(tick);
    }
}

void ContactWidget::showTip() {
    if (tipShown) return;
    // Marked before the notice runs its modal loop, so a fill that arrives meanwhile shows none.
    tipShown = true;
    host.prompts().notice(this, 1);
}

void ContactWidget::reset() {
    table->setRowCount(0);
    selectedRows.clear();
    itemsByRow.clear();
    tipShown = false;
    hideUndeletedBox->setChecked(false);
    selectAllBox->setChecked(false);
}

void ContactWidget::updateExportButton() {}

PageExportResult ContactWidget::exportContact(QString path) {
    std::vector<ContactRecord> ticked;
    ticked.reserve(selectedRows.size());
    const auto& contacts = host.contactList();
    for (int row : selectedRows) {
        const auto found = itemsByRow.find(row);
        if (found != itemsByRow.end() && found->second->record < contacts.size())
            ticked.push_back(contacts[found->second->record]);
    }
    return ContactsPageWriter::exportContacts(ticked, path);
}

PageExportResult ContactWidget::exportAllContact(QString path) {
    return ContactsPageWriter::exportContacts(host.contactList(), path);
}
