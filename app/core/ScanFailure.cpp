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

std::vector<ScanFailure> ScanFailure::beforeScan(const ManifestReadReport& manifest,
                                                 const std::vector<QString>& skippedArchives) {
    std::vector<ScanFailure> failures;
    if (manifest.damaged) {
        failures.push_back({ScanCategory::None, QString::fromLatin1(manifestKindName(manifest.kind)),
                            QString::fromStdString(manifest.error)});
    }
    for (const QString& skipped : skippedArchives) {
        const int colon = skipped.indexOf(QLatin1String(": "));
        failures.push_back({ScanCategory::Wchat, colon < 0 ? skipped : skipped.left(colon),
                            colon < 0 ? QStringLiteral("settings archive skipped")
                                      : QStringLiteral("settings archive skipped: ") + skipped.mid(colon + 2)});
    }
    return failures;
}

QString ScanFailure::reasonOf(const tarvo::common::Incident& incident) {
    const std::string message = incident.getMessage();
    return QString::fromStdString(message.empty() ? incident.toString("; ") : message);
}
