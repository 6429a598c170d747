#include "pages/PageLine.h"

#include <algorithm>

namespace {

const struct {
    PageLine::Step step;
    const char* name;   // in a link's address
    const char* text;   // what the link reads
    const char* what;   // its title, before the items' noun
} kLinks[] = {{PageLine::Step::Oldest, "oldest", "« 最早", "最早的"},
              {PageLine::Step::Older, "older", "‹ 更早", "更早的"},
              {PageLine::Step::Newer, "newer", "较新 ›", "较新的"},
              {PageLine::Step::Newest, "newest", "最新 »", "最新的"}};

const char* noun(PageLine::Items items) { return items == PageLine::Items::Sms ? "短信" : "消息"; }

void link(HtmlBuilder& out, const PageLine::Href& href, PageLine::Step step, PageLine::Items items) {
    for (const auto& known : kLinks) {
        if (known.step != step) continue;
        out.raw("<a href=\"").raw(href(step)).raw("\" title=\"").raw(known.what).raw(noun(items)).raw("\">");
        out.raw(known.text).raw("</a>");
    }
}

} // namespace

PageLine::Place PageLine::fromOldest(std::size_t index, std::size_t pages, uint64_t total) {
    Place place;
    place.pages = pages;
    place.total = total;
    place.number = pages == 0 ? 0 : std::min(index, pages - 1) + 1;
    return place;
}

PageLine::Place PageLine::fromNewest(std::size_t index, std::size_t pages, uint64_t total) {
    return fromOldest(pages == 0 ? 0 : pages - 1 - std::min(index, pages - 1), pages, total);
}

PageLine::Href PageLine::namedSteps(const char* scheme) {
    const QByteArray prefix(scheme);
    return [prefix](Step step) {
        for (const auto& known : kLinks)
            if (known.step == step) return prefix + known.name;
        return prefix;
    };
}

bool PageLine::stepOfLink(const QString& link, const char* scheme, Step& step) {
    const QLatin1String prefix(scheme);
    if (!link.startsWith(prefix)) return false;
    const QString name = link.mid(prefix.size());
    for (const auto& known : kLinks) {
        if (name == QLatin1String(known.name)) {
            step = known.step;
            return true;
        }
    }
    return false;
}

QString PageLine::placeText(const Place& place, Items items) {
    return QStringLiteral("第 %1 / %2 页，共 %3 条%4")
        .arg(static_cast<qulonglong>(place.number))
        .arg(static_cast<qulonglong>(place.pages))
        .arg(static_cast<qulonglong>(place.total))
        .arg(QString::fromUtf8(noun(items)));
}

void PageLine::write(HtmlBuilder& out, const Place& place, const Href& href, Items items) {
    if (place.pages < 2) return;
    out.raw("<div class=\"pager\">");
    if (place.number > 1) {
        link(out, href, Step::Oldest, items);
        link(out, href, Step::Older, items);
    }
    out.raw("<span>").raw(placeText(place, items)).raw("</span>");
    if (place.number < place.pages) {
        link(out, href, Step::Newer, items);
        link(out, href, Step::Newest, items);
    }
    out.raw("</div>");
}
