#include "ScanFailure.h"

#include <QStringList>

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
    const QString manifestFile = QString::fromLatin1(manifestKindName(manifest.kind));
    if (manifest.damaged || manifest.truncated)
        failures.push_back({ScanCategory::None, manifestFile, QString::fromStdString(manifest.error)});
    if (manifest.filesLost()) {
        QStringList parts;
        if (manifest.unplaced > 0) {
            QStringList named;
            for (const std::string& example : manifest.unplacedExamples) named << QString::fromStdString(example);
            parts << QStringLiteral("%1 files it lists are missing from the backup folder (%2%3)")
                         .arg(manifest.unplaced)
                         .arg(named.join(QStringLiteral(", ")))
                         .arg(manifest.unplaced > static_cast<std::size_t>(named.size()) ? QStringLiteral(", ...")
                                                                                          : QString());
        }
        if (manifest.skippedRows > 0)
            parts << QStringLiteral("%1 rows name no stored file (no fileID, domain or path to find it by)")
                         .arg(manifest.skippedRows);
        failures.push_back({ScanCategory::None, manifestFile, parts.join(QStringLiteral("; "))});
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
