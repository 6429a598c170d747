#include "ViewHost.h"

#include "Prompts.h"

#include <QWidget>

namespace {

// The host of a page that has none: nothing recovered, nothing to do.
class EmptyHost : public OwnListsHost {
public:
    void endInterlude(QWidget*) override {}
    void exportTextmsg(QString&, bool) override {}
    void showMqqRecord(QString) override {}
    void showMqqSelect() override {}
    Prompts& prompts() override { return DialogPrompts::instance(); }
};

} // namespace

ViewHost::~ViewHost() = default;

ViewHost& ViewHost::of(const QWidget* page) {
    for (const QWidget* w = page ? page->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* host = dynamic_cast<ViewHost*>(const_cast<QWidget*>(w))) return *host;
    }
    static EmptyHost none;
    return none;
}
