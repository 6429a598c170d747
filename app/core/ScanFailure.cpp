#include "ScanFailure.h"

#include "Incident.h"

std::string ScanFailure::text() const {
    std::string line;
    const auto add = [&line](const std::string& part) {
        if (part.empty()) return;
        if (!line.empty()) line += ": ";
        line += part;
    };
    if (category != ScanCategory::None) add(categoryKey(category));
    add(file.toUtf8().toStdString());
    add(reason.toUtf8().toStdString());
    return line;
}

QString ScanFailure::plainText() const {
    QString line = category == ScanCategory::None ? QStringLiteral("扫描") : categoryPlainText(category);
    line += QStringLiteral(" — ");
    if (!file.isEmpty()) line += file + QStringLiteral(": ");
    return line + reason;
}

QString ScanFailure::reasonOf(const tarvo::common::Incident& incident) {
    const std::string message = incident.getMessage();
    return QString::fromStdString(message.empty() ? incident.toString("; ") : message);
}
