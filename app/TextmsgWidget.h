#pragma once
// The SMS view: one row per conversation and its page.


#include <QWidget>

class TextmsgWidget : public QWidget {
    Q_OBJECT
public:
    explicit TextmsgWidget(QWidget* parent);

    void initUi();
    void relayout();
    void initConnections();
    void updateTextmsg();
    void reset();
};
