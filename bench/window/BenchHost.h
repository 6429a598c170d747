#pragma once
// The window of the view benchmarks: it holds the lists a view reads and answers what a view
// asks of its window with nothing.

#include "Prompts.h"
#include "ViewHost.h"

#include <QWidget>

class BenchHost : public QWidget, public OwnListsHost {
public:
    void endInterlude(QWidget*) override {}
    void exportTextmsg(QString&, bool) override {}
    void showMqqRecord(QString) override {}
    void showMqqSelect() override {}
    Prompts& prompts() override { return DialogPrompts::instance(); }
};
