#include "CoveryWidget.h"

#include "DpiScale.h"
#include "MainWindow.h"

#include <QPushButton>

CoveryWidget::CoveryWidget(QWidget* parent) : QWidget(parent) {
    const DpiScale s = DpiScale::of(*this);
    setFixedSize(s.x(1060), s.y(70));
}

void CoveryWidget::initUi() {
    for (QPushButton** button : {&returnButton, &exportAllWchatButton, &exportSelectedWchatButton, &exportAllPhotoButton,
                                 &exportSelectedPhotoButton, &exportAllContactButton, &exportSelectedContactButton,
                                 &exportAllTextmsgButton, &exportSelectedTextmsgButton})
        *button = new QPushButton(this);
    exportAllWchatButton->setStyleSheet(QStringLiteral("QPushButton{border-image: url(res/btn-dcquanbu-01.png);}"));
    exportSelectedWchatButton->setStyleSheet(QStringLiteral("QPushButton{border-image: url(res/btn-dcxuanzhong-01.png);}"));
}

void CoveryWidget::relayout() {}

void CoveryWidget::initConnections() {
    if (auto* window = qobject_cast<MainWindow*>(parentWidget()))
        connect(returnButton, &QPushButton::clicked, window, &MainWindow::return_main);
}
